#pragma once
// Small helpers for the storage tests: host files under the unit's root.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ce/runtime.h"

namespace storage_test {

inline std::filesystem::path root() {
    return ce::runtime::root_dir();
}

// Outside the root, beside it in the test's own folder.
inline std::filesystem::path outside() {
    auto dir = root().parent_path() / "outside";
    std::filesystem::create_directories(dir);
    return dir;
}

inline void put(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string get(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace storage_test
