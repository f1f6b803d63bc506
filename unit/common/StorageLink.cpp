#include "StorageLink.h"

#include <cstdlib>

#include "ce/runtime.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "system/StorageRoots.h"

namespace fs = std::filesystem;

namespace standin {

fs::path storage_root_path(DWORD id) {
    const WCHAR* root = StorageRoot(id);
    if (!root) return {};
    // As the unit spells it on disk (its names fold case); a link whose folder has gone
    // resolves to nothing and is taken by its own name.
    if (auto host = ce::storage::resolve_path(root)) return host->path;
    return ce::runtime::root_dir() / ce::to_utf8(std::u16string(root + 1));
}

std::string insert_storage(DWORD id, const fs::path& target) {
    const fs::path root = storage_root_path(id);
    if (root.empty()) return "no storage " + std::to_string(id);
    std::error_code ec;
    if (fs::symlink_status(root, ec).type() != fs::file_type::not_found)
        return root.string() + " is there already";
    const fs::path folder = fs::absolute(target, ec);
    if (ec || !fs::is_directory(folder, ec)) return target.string() + " is no folder";
    fs::create_directory_symlink(folder, root, ec);
    if (ec) return "cannot link " + root.string() + ": " + ec.message();
    return {};
}

std::string remove_storage(DWORD id) {
    const fs::path root = storage_root_path(id);
    if (root.empty()) return "no storage " + std::to_string(id);
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(root, ec).type();
    if (type == fs::file_type::not_found) return root.string() + " is not there";
    if (type != fs::file_type::symlink) return root.string() + " is no link: left as it is";
    // remove() takes the link itself, never what it names.
    if (!fs::remove(root, ec) || ec) return "cannot remove " + root.string() + ": " + ec.message();
    return {};
}

namespace {
fs::path unit_root_link() {
    return ce::runtime::runtime_dir() / "unit-root";
}
}  // namespace

bool publish_unit_root() {
    const fs::path link = unit_root_link(), tmp = link.string() + ".new";
    std::error_code ec;
    fs::remove(tmp, ec);
    fs::create_directory_symlink(ce::runtime::root_dir(), tmp, ec);
    if (!ec) fs::rename(tmp, link, ec);
    return !ec;
}

void adopt_unit_root() {
    const char* given = std::getenv("HEADUNIT_ROOT");
    if (given && *given) return;
    std::error_code ec;
    const fs::path root = fs::read_symlink(unit_root_link(), ec);
    if (!ec && fs::is_directory(root, ec)) ::setenv("HEADUNIT_ROOT", root.c_str(), 1);
}

}  // namespace standin
