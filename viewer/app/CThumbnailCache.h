#pragma once
// The thumbnail cache's index: "map.txt" in the cache folder, UTF-16LE text without a
// byte-order mark, one picture path per line ended by CR LF; line n's thumbnail is the BMP
// file named n (in decimal, no extension) in the same folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ce/types.h"

class CThumbnailCache {
public:
    static constexpr const char16_t* kDefaultFolder = u"\\Temp\\_Thumb\\";
    static constexpr const char16_t* kIndexName = u"map.txt";

    // Creates the folder (nothing happens when it exists) and loads the index.
    explicit CThumbnailCache(std::u16string folder = kDefaultFolder);
    // Saves the index.
    ~CThumbnailCache();
    CThumbnailCache(const CThumbnailCache&) = delete;
    CThumbnailCache& operator=(const CThumbnailCache&) = delete;

    // Replaces the index with the file's lines; a missing or empty file empties it, a read
    // failure keeps it ("Error code %d" on the standard output). Text after the last CR, and
    // an odd last byte, are not taken.
    BOOL Load();
    // Appends `path` unless a line equals it exactly.
    void AddPath(const std::u16string& path);
    // The cache file of `path` into `name` (260 units): FALSE when no line holds it, or with
    // `check` when the file is missing (its line is then emptied).
    BOOL GetThumbFileName(const std::u16string& path, WCHAR* name, BOOL check);
    // Writes the index whole (creating the folder when missing); FALSE with "Error code %d"
    // when it cannot. The old index stays until the new one is complete.
    BOOL Save();

    const std::vector<std::u16string>& Index() const { return m_index; }

    // The lines of an index file's bytes, as Load takes them.
    static std::vector<std::u16string> ParseIndex(const uint8_t* bytes, size_t size);

private:
    std::u16string m_folder;
    std::u16string m_indexName = kIndexName;
    std::vector<std::u16string> m_index;
};
