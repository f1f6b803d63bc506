#include "CThumbnailCache.h"

#include <algorithm>
#include <cstdio>

#include "ce/error.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/text.h"

namespace {

// Far beyond any real index; a larger file is no index of ours.
constexpr size_t kMaxIndexBytes = 16u << 20;

// The folder and the folders above it, as far as they are missing.
void make_folder(const std::u16string& folder) {
    for (size_t at = folder.find(u'\\', 1); at != std::u16string::npos;
         at = folder.find(u'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
}

void report_error() {
    std::printf("Error code %d\r\n", int(GetLastError()));
}

}  // namespace

CThumbnailCache::CThumbnailCache(std::u16string folder) : m_folder(std::move(folder)) {
    make_folder(m_folder);
    Load();
}

CThumbnailCache::~CThumbnailCache() {
    Save();
}

BOOL CThumbnailCache::Load() {
    SetLastError(0);
    auto bytes = ce::storage::load_file(m_folder + m_indexName, kMaxIndexBytes);
    if (!bytes) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
            m_index.clear();
            return TRUE;
        }
        report_error();
        return FALSE;
    }
    m_index = ParseIndex(bytes->data(), bytes->size());
    return TRUE;
}

std::vector<std::u16string> CThumbnailCache::ParseIndex(const uint8_t* bytes, size_t size) {
    std::vector<std::u16string> lines;
    std::u16string line;
    const size_t units = size / 2;  // an odd last byte is no unit
    for (size_t i = 0; i < units; ++i) {
        char16_t c = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (c == u'\r') {
            lines.push_back(std::move(line));
            line.clear();
            // The LF that follows, when there is one.
            if (i + 1 < units && bytes[2 * i + 2] == 0x0A && bytes[2 * i + 3] == 0) ++i;
        } else {
            line.push_back(c);
        }
    }
    return lines;
}

void CThumbnailCache::AddPath(const std::u16string& path) {
    if (std::find(m_index.begin(), m_index.end(), path) == m_index.end()) m_index.push_back(path);
}

BOOL CThumbnailCache::GetThumbFileName(const std::u16string& path, WCHAR* name, BOOL check) {
    auto it = std::find(m_index.begin(), m_index.end(), path);
    if (it == m_index.end() || !name) return FALSE;
    std::u16string file =
        m_folder + ce::from_utf8(std::to_string(std::distance(m_index.begin(), it)));
    if (file.size() >= 260) return FALSE;  // never cut short
    if (check && GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        it->clear();
        return FALSE;
    }
    std::copy(file.begin(), file.end(), name);
    name[file.size()] = 0;
    return TRUE;
}

BOOL CThumbnailCache::Save() {
    if (GetFileAttributesW(m_folder.c_str()) == INVALID_FILE_ATTRIBUTES) make_folder(m_folder);
    std::vector<uint8_t> bytes;
    for (const std::u16string& line : m_index) {
        for (char16_t c : line + u"\r\n") {
            bytes.push_back(uint8_t(c));
            bytes.push_back(uint8_t(c >> 8));
        }
    }
    if (!ce::storage::save_file_atomic(m_folder + m_indexName, bytes)) {
        report_error();
        return FALSE;
    }
    return TRUE;
}
