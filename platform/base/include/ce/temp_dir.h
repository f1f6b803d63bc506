#pragma once
// A fresh folder of the caller's own, for the tools, tests and benchmarks that need one.
#include <filesystem>

namespace ce {

// Makes `base`/`prefix`XXXXXX with a unique tail (mkdtemp) and returns it; empty when it
// could not be made. The caller removes it.
std::filesystem::path make_temp_dir(const std::filesystem::path& base, const char* prefix);

}  // namespace ce
