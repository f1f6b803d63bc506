#include "MultimediaConfig.h"

#include <cstring>
#include <vector>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/state_file.h"
#include "ce/storage.h"

namespace {

// A settings file is a few kilobytes; anything far larger is not ours to rewrite.
constexpr size_t kMaxPatchedFile = 1u << 20;

}  // namespace

T_MULTIMEDIA_CONFIG ParseMultimediaConfig(std::span<const uint8_t> bytes) {
    T_MULTIMEDIA_CONFIG cfg{};
    std::memcpy(&cfg, bytes.data(), std::min(bytes.size(), sizeof(cfg)));
    for (T_RESUME_POINT& r : cfg.resume) r.szPath[259] = 0;
    return cfg;
}

BOOL LoadMultimediaConfig(T_MULTIMEDIA_CONFIG* pCfg, LPCWSTR path) {
    *pCfg = T_MULTIMEDIA_CONFIG{};
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FALSE;
    std::vector<uint8_t> buf(MULTIMEDIA_CFG_SIZE);
    DWORD total = 0;
    while (total < buf.size()) {
        DWORD got = 0;
        if (!ReadFile(h, buf.data() + total, static_cast<DWORD>(buf.size()) - total, &got,
                      nullptr) ||
            got == 0)
            break;
        total += got;
    }
    CloseHandle(h);
    *pCfg = ParseMultimediaConfig(std::span(buf.data(), total));
    return TRUE;
}

BOOL SaveMultimediaConfig(const T_MULTIMEDIA_CONFIG& cfg, LPCWSTR path) {
    const auto* p = reinterpret_cast<const uint8_t*>(&cfg);
    ce::storage::SaveFault fault = ce::storage::SaveFault::kNone;
    if (ce::storage::save_file_atomic(path, std::span(p, sizeof(cfg)), &fault)) return TRUE;
    NKDbgPrintfW(u"[ZAL_MULTIMEDIA] SaveInitVariable failed: %hs\n",
                 ce::storage::save_fault_text(fault));
    return FALSE;
}

START_MODE ParseStartMode(LPCWSTR cmdLine) {
    if (!cmdLine) return START_MODE_NONE;
    std::u16string_view s(cmdLine);
    if (s.find(u"/A") != std::u16string_view::npos) return START_MODE_MUSIC;
    if (s.find(u"/V") != std::u16string_view::npos) return START_MODE_VIDEO;
    return START_MODE_NONE;
}

BOOL ApplyStartMode(START_MODE mode, LPCWSTR path) {
    if (mode == START_MODE_NONE) return FALSE;
    auto bytes = ce::storage::load_file(path, kMaxPatchedFile);
    if (!bytes || bytes->size() < MULTIMEDIA_CFG_SIZE) return FALSE;
    const DWORD source = mode == START_MODE_VIDEO ? 1 : 0;
    for (int k = 0; k < 4; ++k)
        (*bytes)[MULTIMEDIA_CFG_SOURCE_OFFSET + k] = static_cast<uint8_t>(source >> (8 * k));
    return ce::storage::save_file_atomic(path, *bytes) ? TRUE : FALSE;
}
