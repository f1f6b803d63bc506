#pragma once
// The table from which unit-skin draws a program's skin images. UTF-8 text, one image per
// line, '#' starts a comment:
//
//   <id> <kind> <width> <height> <file under IMG_0> [key=value ...]
//
// Kinds: background, panel, button, button-pressed, button-focused, button-disabled, row,
// row-selected, track, thumb, icon, strip. Keys: caption="text" (drawn into the image),
// glyph=name (icons and buttons), glyphs=a,b,c (one per frame of a strip), frames=N,
// accent=RRGGBB, size=N (caption font height), opaque=1 (no key colour: what lies outside
// the shape shows the backdrop, for a program that blits the image without a key). Values
// with blanks are quoted.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skin {

struct Entry {
    int id = 0;
    std::string kind;
    int width = 0;
    int height = 0;
    std::string file;  // relative to IMG_0, '\' or '/' separated
    std::map<std::string, std::string> options;
    int line = 0;

    std::string option(const std::string& key, const std::string& fallback = "") const;
    int option_int(const std::string& key, int fallback) const;
};

// Parses a table; nullopt with "file:line: reason" in `error` on the first bad line.
std::optional<std::vector<Entry>> parse_table(const std::string& text, const std::string& source,
                                              std::string* error);
std::optional<std::vector<Entry>> load_table(const std::filesystem::path& path, std::string* error);

}  // namespace skin
