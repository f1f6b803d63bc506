#pragma once
// The page every process of the unit maps from the runtime folder: the hub's generation
// word and the unit's clock offset.
#include <atomic>
#include <cstdint>
#include <filesystem>

namespace ce::detail {

struct SharedPage {
    std::atomic<uint32_t> generation;
    uint32_t reserved;
    std::atomic<int64_t> local_offset_ms;  // unit time minus host time
};

SharedPage& shared_page();
// Maps the page of the runtime folder `dir` (this process's own page when the folder is not
// usable); called once, as ce::runtime::runtime_dir() resolves the folder.
void map_shared_page(const std::filesystem::path& dir);

}  // namespace ce::detail
