#pragma once
// The radio's generated skins copied into the unit's \ZAL\System\IMG_0, once per test
// process.
namespace guitest {

void InstallRadioSkins();

}  // namespace guitest
