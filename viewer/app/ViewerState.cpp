#include "ViewerState.h"

#include <algorithm>
#include <cstring>

#include "ce/debug.h"
#include "ce/state_file.h"
#include "ce/storage.h"

namespace leafshow {
namespace {

constexpr size_t kRecordBytes = sizeof(T_MANUAL_INFO), kPathBytes = 520;

bool ended(const WCHAR (&text)[260]) {
    return std::find(std::begin(text), std::end(text), u'\0') != std::end(text);
}

}  // namespace

ManualInfo parse_manual_info(std::span<const uint8_t> bytes) {
    ManualInfo out;
    if (bytes.size() < 4) return out;
    std::memcpy(&out.info.dwViewMode, bytes.data(), 4);
    if (out.info.dwViewMode != 0 && out.info.dwViewMode != 1) {
        out.kind = RecordKind::ViewMode;
        return out;
    }
    T_MANUAL_INFO& r = out.info;
    if (bytes.size() < kRecordBytes) {
        ce::log_line("Leafshow", "Warning: ManualInfo.cfg cut short (%zu bytes); not restored",
                     bytes.size());
        return ManualInfo{};
    }
    std::memcpy(&r, bytes.data(), kRecordBytes);
    const int max_row = r.dwViewMode == 0 ? kListRows - 1 : INT32_MAX;
    if (!ended(r.szOpenFileName) || !ended(r.szTitleText) || r.nDevice < 0 ||
        r.nDevice >= kDevices || r.nSelIndex < 0 || r.nPageRow < -1 || r.nPageRow > max_row) {
        ce::log_line("Leafshow", "Warning: ManualInfo.cfg holds a bad record; not restored");
        return ManualInfo{};
    }
    out.kind = RecordKind::Full;
    return out;
}

std::vector<uint8_t> encode_manual_info(const T_MANUAL_INFO& info) {
    const size_t size = info.dwViewMode == 0 || info.dwViewMode == 1 ? kRecordBytes : 4;
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), &info, size);
    return out;
}

std::optional<std::u16string> parse_manual_path(std::span<const uint8_t> bytes) {
    if (bytes.size() < kPathBytes) return std::nullopt;
    std::u16string folder;
    for (size_t i = 0; i < kPathBytes / 2; ++i) {
        char16_t c = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (c == 0) return folder;
        folder.push_back(c);
    }
    ce::log_line("Leafshow", "Warning: ManualPath.cfg holds no ended folder; not restored");
    return std::nullopt;
}

std::vector<uint8_t> encode_manual_path(std::u16string_view folder) {
    if (folder.size() >= kPathBytes / 2) return {};
    std::vector<uint8_t> out(kPathBytes, 0);
    for (size_t i = 0; i < folder.size(); ++i) {
        out[2 * i] = uint8_t(folder[i]);
        out[2 * i + 1] = uint8_t(folder[i] >> 8);
    }
    return out;
}

ManualInfo load_manual_info() {
    auto bytes = ce::storage::load_file(kManualInfoFile, 64 * 1024);
    return bytes ? parse_manual_info(*bytes) : ManualInfo{};
}

std::optional<std::u16string> load_manual_path() {
    auto bytes = ce::storage::load_file(kManualPathFile, 64 * 1024);
    return bytes ? parse_manual_path(*bytes) : std::nullopt;
}

BOOL save_viewer_state(const T_MANUAL_INFO& info, std::u16string_view folder) {
    auto path = encode_manual_path(folder);
    if (path.empty()) {
        ce::log_line("Leafshow", "Warning: browsing folder too long; the state is not saved");
        return FALSE;
    }
    bool info_saved = ce::storage::save_file_atomic(kManualInfoFile, encode_manual_info(info));
    bool path_saved = ce::storage::save_file_atomic(kManualPathFile, path);
    return info_saved && path_saved;
}

void delete_viewer_state() {
    DeleteFileW(kManualInfoFile);
    DeleteFileW(kManualPathFile);
}

}  // namespace leafshow
