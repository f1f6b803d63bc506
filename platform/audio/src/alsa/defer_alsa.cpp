// Compiled into each program that takes the ALSA backend as AudioAlsa.dll: this stands in
// for it and loads the library when the program first tries ALSA. Without the library the
// backend declines, as on a machine without a sound card.
#include "alsa/alsa_library.h"
#include "ce/library.h"

namespace ce::audio {

std::unique_ptr<Driver> alsa_create(std::string& why) {
    using Entry = AlsaCreate (*)();
    HMODULE library = LoadLibraryW(u"AudioAlsa.dll");
    auto entry = library ? reinterpret_cast<Entry>(GetProcAddress(library, kAlsaEntry)) : nullptr;
    if (!entry) {
        why = "cannot load AudioAlsa.dll";
        return nullptr;
    }
    return entry()(why);
}

}  // namespace ce::audio
