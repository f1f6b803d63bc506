// A unit of a test's own: the two folders the platform reads its unit from, named in the
// environment while the object lives.
#include <cstdlib>

#include "ce/temp_dir.h"
#include "ce/testing.h"

namespace ce::testing {

namespace {

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void set_env(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

ScratchUnit::ScratchUnit(const std::filesystem::path& root, const std::filesystem::path& runtime,
                         Make make)
    : root_(root), runtime_(runtime) {
    dir_ = ce::make_temp_dir(std::filesystem::temp_directory_path(), "hu-test-");
    if (dir_.empty()) return;
    if (make == Make::yes) {
        std::filesystem::create_directories(this->root());
        std::filesystem::create_directories(this->runtime());
    }
    old_root_ = env("HEADUNIT_ROOT");
    old_runtime_ = env("HEADUNIT_RUNTIME");
    ::setenv("HEADUNIT_ROOT", this->root().c_str(), 1);
    ::setenv("HEADUNIT_RUNTIME", this->runtime().c_str(), 1);
    named_ = true;
}

void ScratchUnit::restore_environment() {
    if (!named_) return;
    set_env("HEADUNIT_ROOT", old_root_);
    set_env("HEADUNIT_RUNTIME", old_runtime_);
    named_ = false;
}

ScratchUnit::~ScratchUnit() {
    restore_environment();
    if (dir_.empty() || std::getenv("HEADUNIT_KEEP_TEST_DIRS")) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

}  // namespace ce::testing
