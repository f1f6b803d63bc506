#pragma once
// Where the unit lives on the host: HEADUNIT_ROOT is the unit's file system,
// HEADUNIT_RUNTIME holds sockets, locks and named kernel objects.
#include <filesystem>
#include <string>

namespace ce::runtime {

// $HEADUNIT_ROOT, else ~/.local/share/headunit/root; created on first use.
const std::filesystem::path& root_dir();
// $HEADUNIT_RUNTIME, else $XDG_RUNTIME_DIR/headunit (when that folder exists), else
// /tmp/headunit-UID (this user's only); created on first use. The one rule by which the
// launcher places a unit and every program and tool finds it with no variables set.
const std::filesystem::path& runtime_dir();
// Whether either folder has been read (they are read once per process).
bool dirs_resolved();
// A file-name-safe, case-folded encoding of an object name for the runtime namespace
// (named events, mutexes and mappings are matched without case, as on the unit).
std::string object_file_name(const std::u16string& name);

}  // namespace ce::runtime
