// The files an update card brings: any bytes as a ".crc" list and as "Upgrade.ini". The
// job may refuse them, but never reads or writes outside its buffers, and never names a
// path outside the unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "UpdateJob.h"
#include "ce/storage.h"
#include "fuzz_scratch.h"

namespace {

void WriteUnitFile(LPCWSTR path, const uint8_t* data, size_t size) {
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A unit of its own, made before the platform first looks for one.
    setenv("HEADUNIT_ROOT", fuzzing::scratch_dir("update").c_str(), 1);
    CreateDirectoryW(u"\\Fuzz", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CQuietUpdateScreen screen;
    T_UPDATE_JOB job{};
    job.screen = &screen;
    job.log = INVALID_HANDLE_VALUE;
    WriteUnitFile(u"\\Fuzz\\list.crc", data, size);
    UpdateCheckCrcFile(job, u"\\Fuzz\\list.crc", u"\\Fuzz");
    WriteUnitFile(u"\\Fuzz\\Upgrade.ini", data, size);
    T_UPDATE_JOB ini{};
    ini.screen = &screen;
    ini.log = INVALID_HANDLE_VALUE;
    UpdateReadIni(ini, u"\\Fuzz\\Upgrade.ini");
    return 0;
}
