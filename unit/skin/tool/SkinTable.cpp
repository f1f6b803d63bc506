#include "SkinTable.h"

#include <fstream>
#include <set>
#include <sstream>

namespace skin {
namespace {

const std::set<std::string> kKinds = {
    "background", "panel",        "button", "button-pressed", "button-focused", "button-disabled",
    "row",        "row-selected", "track",  "thumb",          "icon",           "strip"};

constexpr int kMaxSide = 4096;

// Splits a line into words; a word may hold a quoted part with \" and \\ escapes.
bool split_words(const std::string& line, std::vector<std::string>& words, std::string& why) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] == '#') break;
        std::string word;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            if (line[i] != '"') {
                word += line[i++];
                continue;
            }
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) c = line[i++];
                word += c;
            }
            if (!closed) {
                why = "unterminated quote";
                return false;
            }
        }
        words.push_back(word);
    }
    return true;
}

bool to_int(const std::string& s, int& out) {
    if (s.empty() || s.size() > 9) return false;
    size_t start = s[0] == '-' ? 1 : 0;
    if (start == s.size()) return false;
    for (size_t k = start; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    out = std::stoi(s);
    return true;
}

}  // namespace

std::string Entry::option(const std::string& key, const std::string& fallback) const {
    auto it = options.find(key);
    return it == options.end() ? fallback : it->second;
}

int Entry::option_int(const std::string& key, int fallback) const {
    int v = fallback;
    auto it = options.find(key);
    if (it != options.end() && !to_int(it->second, v)) return fallback;
    return v;
}

std::optional<std::vector<Entry>> parse_table(const std::string& text, const std::string& source,
                                              std::string* error) {
    std::vector<Entry> out;
    std::set<int> ids;
    std::set<std::string> files;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = source + ":" + std::to_string(number) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> w;
        std::string why;
        if (!split_words(line, w, why)) return fail(why);
        if (w.empty()) continue;
        if (w.size() < 5) return fail("expected: id kind width height file [key=value...]");
        Entry e;
        e.line = number;
        if (!to_int(w[0], e.id) || e.id < 0) return fail("bad id '" + w[0] + "'");
        e.kind = w[1];
        if (!kKinds.count(e.kind)) return fail("unknown kind '" + e.kind + "'");
        if (!to_int(w[2], e.width) || !to_int(w[3], e.height) || e.width < 1 || e.height < 1 ||
            e.width > kMaxSide || e.height > kMaxSide) {
            return fail("bad size " + w[2] + " x " + w[3]);
        }
        e.file = w[4];
        if (e.file.find("..") != std::string::npos || e.file[0] == '\\' || e.file[0] == '/')
            return fail("file must stay below IMG_0: " + e.file);
        for (size_t k = 5; k < w.size(); ++k) {
            size_t eq = w[k].find('=');
            if (eq == std::string::npos || eq == 0) return fail("expected key=value: " + w[k]);
            e.options[w[k].substr(0, eq)] = w[k].substr(eq + 1);
        }
        if (e.kind == "strip" && e.option_int("frames", 0) < 1)
            return fail("a strip needs frames=N");
        if (!ids.insert(e.id).second) return fail("id " + std::to_string(e.id) + " twice");
        if (!files.insert(e.file).second) return fail("file " + e.file + " twice");
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<std::vector<Entry>> load_table(const std::filesystem::path& path,
                                             std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        if (error) *error = path.string() + ": cannot read";
        return std::nullopt;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    return parse_table(ss.str(), path.string(), error);
}

}  // namespace skin
