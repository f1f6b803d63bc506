// The seed-file parser (format in ce/registry_seed.h). Pure text in, keys and values out;
// the first bad line stops it with the file and line in the message.
#include <cctype>
#include <cstring>

#include "ce/registry_seed.h"
#include "ce/text.h"
#include "store.h"

namespace ce::registry {
namespace {

using detail::kMaxNameLength;

// Carries only the description; parse_seed puts the source name and line number in front of it.
struct Failure {
    std::string what;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Returns -1 for anything else, including the '\0' that peek() gives at the end of the line, so
// digit loops need no separate end test.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds only A to Z, which is enough for the type prefixes and does not depend on the locale.
bool equal_ascii_no_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Adds no terminator; callers append the ones their type needs before the call.
std::vector<BYTE> bytes_of(const std::u16string& units) {
    std::vector<BYTE> out(units.size() * sizeof(char16_t));
    if (!out.empty()) std::memcpy(out.data(), units.data(), out.size());
    return out;
}

// One line, read left to right. Every failure throws a Failure that the caller turns into
// "file:line: what"; nothing escapes parse_seed.
class LineReader {
public:
    // Keeps a view, so the line's text must outlive the reader and the views that rest() and
    // word() return.
    explicit LineReader(std::string_view line) : line_(line) {}

    void skip_blanks() {
        while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
    }
    bool at_end() const { return pos_ >= line_.size(); }
    // The '\0' at the end of the line can also be a real character of the text. Where the
    // difference matters, as in quoted(), at_end() is asked first.
    char peek() const { return at_end() ? '\0' : line_[pos_]; }
    void advance() { ++pos_; }
    // Moves past blanks even when the answer is false, so the caller then stands on the first
    // character that counts.
    bool at_end_or_comment() {
        skip_blanks();
        return at_end() || peek() == ';';
    }
    void expect_end(const char* after) {
        if (!at_end_or_comment()) throw Failure{std::string("unexpected text after ") + after};
    }
    // The clamp matters because skip() and advance() do not check the end, and substr throws
    // std::out_of_range for a start past it, which the Failure handler would not catch.
    std::string_view rest() const { return line_.substr(std::min(pos_, line_.size())); }
    void skip(size_t n) { pos_ += n; }

    // A "quoted" string; the reader stands on the opening quote.
    std::u16string quoted() {
        // Collected as UTF-8 bytes and converted once at the end, since one character may take
        // several bytes.
        std::string out;
        ++pos_;
        for (;;) {
            if (at_end()) throw Failure{"unterminated string"};
            char c = line_[pos_++];
            if (c == '"') break;
            if (c == '\0') throw Failure{"NUL character in a string"};
            if (c == '\\') {
                // A backslash as the last character of the line makes peek() return '\0', which is
                // refused as an unknown escape.
                char e = peek();
                if (e == '\\' || e == '"')
                    out += e;
                else if (e == 'n')
                    out += '\n';
                else if (e == 'r')
                    out += '\r';
                else
                    throw Failure{"unknown escape (use \\\\, \\\", \\n or \\r)"};
                ++pos_;
                continue;
            }
            out += c;
        }
        return ce::from_utf8(out);
    }

    // Letters, digits and underscores: a type prefix.
    std::string_view word() {
        // The result may be empty; parse_value then reports the missing ':' or the unknown type.
        size_t start = pos_;
        // The cast is needed because isalnum is undefined for negative values, which the bytes of
        // non-ASCII text have where char is signed.
        while (pos_ < line_.size() &&
               (std::isalnum(static_cast<unsigned char>(line_[pos_])) || line_[pos_] == '_'))
            ++pos_;
        return line_.substr(start, pos_ - start);
    }

private:
    std::string_view line_;
    size_t pos_ = 0;
};

SeedKey parse_section(LineReader& in) {
    in.advance();  // '['
    std::string_view rest = in.rest();
    // The first ']' ends the header, and whatever follows it must be blank or a comment.
    size_t close = rest.find(']');
    if (close == std::string_view::npos) throw Failure{"section header without ']'"};
    std::u16string full = ce::from_utf8(rest.substr(0, close));
    in.skip(close + 1);
    in.expect_end("']'");
    auto split = split_root(full);
    if (!split) {
        // Only for the message: the text up to the first backslash, or all of it when there is
        // none.
        std::string root = ce::to_utf8(full.substr(0, std::min(full.find(u'\\'), full.size())));
        throw Failure{"unknown root \"" + root + "\""};
    }
    const std::u16string& path = split->second;
    if (!path.empty()) {
        size_t start = 0;
        for (;;) {
            size_t end = std::min(path.find(u'\\', start), path.size());
            if (end == start) throw Failure{"empty key name in the path"};
            if (end - start > kMaxNameLength) throw Failure{"key name longer than 255 characters"};
            if (end == path.size()) break;
            start = end + 1;
        }
    }
    return SeedKey{split->first, path, {}};
}

void parse_dword(LineReader& in, SeedValue& v) {
    DWORD value = 0;
    int digits = 0;
    for (int d; (d = hex_digit(in.peek())) >= 0; in.advance(), ++digits) {
        // Tested before the shift, so a ninth digit is an error instead of pushing the first one
        // out of the 32 bits.
        if (digits == 8) throw Failure{"dword takes 1 to 8 hexadecimal digits"};
        // For 1f the value goes 0, 1, then 1 * 16 + 15 = 31.
        value = value << 4 | static_cast<DWORD>(d);
    }
    if (digits == 0) throw Failure{"dword takes 1 to 8 hexadecimal digits"};
    v.type = REG_DWORD;
    v.data.resize(sizeof value);
    std::memcpy(v.data.data(), &value, sizeof value);
}

void parse_hex(LineReader& in, SeedValue& v) {
    v.type = REG_BINARY;
    if (in.at_end_or_comment()) return;
    for (;;) {
        in.skip_blanks();
        // After a comma another byte must follow: with a trailing comma, peek() gives '\0' here
        // and the line fails.
        int hi = hex_digit(in.peek());
        if (hi < 0)
            throw Failure{"hex takes bytes of 1 or 2 hexadecimal digits, separated by commas"};
        in.advance();
        // The second digit is optional, so 1,2f gives the bytes 01 and 2f.
        int lo = hex_digit(in.peek());
        int byte = hi;
        if (lo >= 0) {
            byte = hi << 4 | lo;
            in.advance();
        }
        v.data.push_back(static_cast<BYTE>(byte));
        in.skip_blanks();
        // Leftover text is not judged here; parse_value's expect_end refuses it.
        if (in.peek() != ',') return;
        in.advance();
    }
}

void parse_multi_sz(LineReader& in, SeedValue& v) {
    v.type = REG_MULTI_SZ;
    std::u16string units;
    if (!in.at_end_or_comment()) {
        for (;;) {
            in.skip_blanks();
            if (in.peek() != '"')
                throw Failure{"multi_sz takes quoted strings separated by commas"};
            std::u16string item = in.quoted();
            // An empty item would end the list early for every reader.
            if (item.empty()) throw Failure{"multi_sz items cannot be empty"};
            // Each item brings its own terminator, and one more closes the list: "a","b" becomes a
            // 0 b 0 0, which is 10 bytes.
            units += item;
            units += u'\0';
            in.skip_blanks();
            if (in.peek() != ',') break;
            in.advance();
        }
    }
    // An empty list is stored as two NULs, the same form normalize_data makes.
    if (units.empty()) units += u'\0';
    units += u'\0';
    v.data = bytes_of(units);
}

// The reader must stand on '"' or '@', which parse_seed has checked. A name written as "" comes
// out empty, just as '@' does, and so also means the default value.
SeedValue parse_value(LineReader& in) {
    SeedValue v;
    if (in.peek() == '@') {
        in.advance();
    } else {
        v.name = in.quoted();
        // Counts UTF-16 units after the escapes are resolved, the same measure that resolve() uses
        // for key names.
        if (v.name.size() > kMaxNameLength) throw Failure{"value name longer than 255 characters"};
    }
    in.skip_blanks();
    if (in.peek() != '=') throw Failure{"expected '=' after the value name"};
    in.advance();
    in.skip_blanks();
    if (in.peek() == '"') {
        std::u16string text = in.quoted();
        v.type = REG_SZ;
        // quoted() refuses NUL characters, so the terminator added here is the only one in the
        // data.
        v.data = bytes_of(text + u'\0');
    } else {
        std::string_view type = in.word();
        if (in.peek() != ':') throw Failure{"expected a \"string\", dword:, hex: or multi_sz:"};
        in.advance();
        if (equal_ascii_no_case(type, "dword"))
            parse_dword(in, v);
        else if (equal_ascii_no_case(type, "hex"))
            parse_hex(in, v);
        else if (equal_ascii_no_case(type, "multi_sz"))
            parse_multi_sz(in, v);
        else
            throw Failure{"unknown value type \"" + std::string(type) + "\""};
    }
    // One check for all types, so dword:12 x fails here although the number itself was read.
    in.expect_end("the value");
    return v;
}

// Converts to UTF-16 and back and compares: a line that does not come back byte for byte is
// refused, before any part of it is read.
bool valid_utf8(std::string_view line) {
    return ce::to_utf8(ce::from_utf8(line)) == line;
}

}  // namespace

std::optional<std::vector<SeedKey>> parse_seed(std::string_view text, std::string_view source,
                                               std::string* error) {
    std::vector<SeedKey> keys;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t line_no = 0;
    for (size_t pos = 0; pos < text.size();) {
        // A last line without a line end is clamped to the text's size and still read, while a
        // line end at the very end adds no further line.
        size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        // Files with CR LF line ends are accepted. The CR must go first, as it does not count as a
        // blank.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        try {
            if (!valid_utf8(line)) throw Failure{"not UTF-8 text"};
            LineReader in(line);
            if (in.at_end_or_comment()) continue;
            if (in.peek() == '[') {
                keys.push_back(parse_section(in));
            } else if (in.peek() == '"' || in.peek() == '@') {
                if (keys.empty()) throw Failure{"value before the first [key] header"};
                // Values belong to the latest header. A header given twice makes two entries,
                // which the loader writes in file order.
                keys.back().values.push_back(parse_value(in));
            } else {
                throw Failure{"expected a [key] header, a \"name\"=value line or a ; comment"};
            }
        } catch (const Failure& f) {
            if (error) *error = std::string(source) + ":" + std::to_string(line_no) + ": " + f.what;
            return std::nullopt;
        }
    }
    return keys;
}

// Without a backslash the whole text is the root and the path is empty. The components of the path
// are not checked here; parse_section does that.
std::optional<std::pair<HKEY, std::u16string>> split_root(std::u16string_view full_path) {
    size_t slash = std::min(full_path.find(u'\\'), full_path.size());
    std::u16string_view root = full_path.substr(0, slash);
    std::u16string_view rest = slash < full_path.size() ? full_path.substr(slash + 1) : u"";
    struct Root {
        const char16_t* name;
        const char16_t* shorter;
        HKEY key;
    };
    const Root roots[] = {
        {u"HKEY_LOCAL_MACHINE", u"HKLM", HKEY_LOCAL_MACHINE},
        {u"HKEY_CURRENT_USER", u"HKCU", HKEY_CURRENT_USER},
        {u"HKEY_CLASSES_ROOT", u"HKCR", HKEY_CLASSES_ROOT},
        {u"HKEY_USERS", u"HKU", HKEY_USERS},
    };
    for (const Root& r : roots)
        if (ce::equal_no_case(root, r.name) || ce::equal_no_case(root, r.shorter))
            return std::pair{r.key, std::u16string(rest)};
    return std::nullopt;
}

// Gives the long form even if the short one was read; a handle that is not one of the four roots
// gives empty text.
std::u16string root_name(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) return u"HKEY_LOCAL_MACHINE";
    if (root == HKEY_CURRENT_USER) return u"HKEY_CURRENT_USER";
    if (root == HKEY_CLASSES_ROOT) return u"HKEY_CLASSES_ROOT";
    if (root == HKEY_USERS) return u"HKEY_USERS";
    return u"";
}

}  // namespace ce::registry
