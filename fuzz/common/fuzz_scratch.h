#pragma once
// A fuzz target's scratch folder in the system's temporary folder: made on first use and
// removed, with everything in it, when the run ends (libFuzzer ends with exit()).
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzing {

inline const std::filesystem::path& scratch_dir(const char* name) {
    struct Folder {
        std::filesystem::path path;
        ~Folder() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder = [name] {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (std::string("hu-fuzz-") + name + "-XXXXXX"))
                .string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        return Folder{tmpl};
    }();
    return folder.path;
}

}  // namespace fuzzing
