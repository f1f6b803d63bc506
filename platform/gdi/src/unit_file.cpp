// CE paths resolved under $HEADUNIT_ROOT as the unit's FAT volumes have them: either
// separator, every component matched without regard to case, ".." never above the root.
#include "unit_file.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "ce/error.h"
#include "ce/runtime.h"
#include "ce/text.h"

namespace ce::gdi {
namespace {

namespace fs = std::filesystem;

// The entry of `dir` named `name` without regard to case; empty when there is none.
std::optional<fs::path> find_entry(const fs::path& dir, const std::u16string& name) {
    fs::path exact = dir / ce::to_utf8(name);
    std::error_code ec;
    if (fs::exists(exact, ec)) return exact;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (ce::equal_no_case(ce::from_utf8(entry.path().filename().string()), name)) {
            return entry.path();
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> read_unit_file(LPCWSTR path, size_t limit) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::vector<std::u16string> parts;
    std::u16string part;
    for (const WCHAR* p = path;; ++p) {
        if (*p == u'\\' || *p == u'/' || *p == 0) {
            if (part == u"..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != u".") {
                parts.push_back(part);
            }
            part.clear();
            if (*p == 0) break;
        } else {
            part.push_back(*p);
        }
    }
    fs::path at = ce::runtime::root_dir();
    for (size_t i = 0; i < parts.size(); ++i) {
        auto next = find_entry(at, parts[i]);
        if (!next) {
            SetLastError(i + 1 == parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
            return std::nullopt;
        }
        at = *next;
    }
    std::error_code ec;
    if (parts.empty() || !fs::is_regular_file(at, ec)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    auto size = fs::file_size(at, ec);
    if (ec || size > limit) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size);
    std::ifstream in(at, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) {
        SetLastError(ERROR_READ_FAULT);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace ce::gdi
