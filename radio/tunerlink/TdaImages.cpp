/*
 * Reads the two data files whole, within a size limit, and hands them on only when their structure
 * or length fits. The boot image passes through ParseTdaBootImage, which keeps a copy of the bytes
 * and notes where each record starts, so the records stay usable only together with that copy.
 * Failures are logged in the loaders, not in the helpers.
 */
#include "TdaImages.h"

#include "Rad_TDA7705.h"
#include "TunerLog.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

constexpr DWORD kMaxRecordWords = 32;
constexpr DWORD kMaxBootBytes = 64 * 1024;

std::optional<std::vector<BYTE>> ReadWholeFile(const WCHAR* pszPath, DWORD dwMaxSize) {
    HANDLE h = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::vector<BYTE>> result;
    DWORD dwSize = GetFileSize(h, nullptr);
    if (dwSize != INVALID_FILE_SIZE && dwSize <= dwMaxSize) {
        std::vector<BYTE> bytes(dwSize);
        DWORD dwRead = 0;
        // An empty file counts as read; the callers then reject it for its missing end byte or its
        // size.
        if (dwSize == 0 ||
            (ReadFile(h, bytes.data(), dwSize, &dwRead, nullptr) && dwRead == dwSize))
            result = std::move(bytes);
    }
    CloseHandle(h);
    return result;
}

}  // namespace

std::optional<T_TDA_BOOT_IMAGE> ParseTdaBootImage(std::span<const BYTE> bytes) {
    T_TDA_BOOT_IMAGE image;
    size_t pos = 0;
    while (pos < bytes.size()) {
        DWORD n = bytes[pos];
        if (n == 0xFF) {
            image.bytes.assign(bytes.begin(), bytes.end());
            return image;
        }
        if (n == 0 || n > kMaxRecordWords) return std::nullopt;
        size_t need = 3 + 4 * size_t(n);
        // Compared by subtraction, which cannot wrap because pos < size. With n = 2 a record needs
        // 11 bytes after its count byte, so pos moves on by 12.
        if (bytes.size() - pos - 1 < need) return std::nullopt;
        image.records.push_back({pos + 1, n});
        pos += 1 + need;
    }
    return std::nullopt;  // no end byte
}

std::optional<T_TDA_BOOT_IMAGE> LoadTdaBootImage() {
    auto bytes = ReadWholeFile(TDA_BOOTCODE_PATH, kMaxBootBytes);
    std::optional<T_TDA_BOOT_IMAGE> image;
    if (bytes) image = ParseTdaBootImage(*bytes);
    if (!image)
        TunerLog("[Tunerlink] ERROR: boot code %s missing or damaged\n",
                 ce::to_utf8(TDA_BOOTCODE_PATH).c_str());
    return image;
}

std::optional<std::vector<BYTE>> LoadTdaEepromImage() {
    auto bytes = ReadWholeFile(TDA_EEPROM_IMAGE_PATH, TDA_EEPROM_SIZE);
    // The read limit already turns away a longer file; this catches a shorter one.
    if (!bytes || bytes->size() != TDA_EEPROM_SIZE) {
        TunerLog("[Tunerlink] Warning: EEPROM image %s missing or damaged\n",
                 ce::to_utf8(TDA_EEPROM_IMAGE_PATH).c_str());
        return std::nullopt;
    }
    return bytes;
}
