// Decoding the name line of a vCard entry.
#include "PbVCard.h"

#include <optional>

#include "system/BtLog.h"
#include "ce/codepage.h"

namespace btlink {
namespace {

// Turns one FN or N property line into a name for a contact record. PB_ParseVCard separates
// property, parameters and value, splits an N value into its parts, and sends each piece through
// Convert, which unescapes it, decodes quoted-printable, picks a code page and widens it to
// UTF-16. The order matters: splitting relies on the backslashes that unescaping removes, and the
// UTF-8 test needs the decoded bytes. Nothing is kept between calls.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

struct LineEncoding {
    bool utf8 = false;
    bool qp = false;
    UINT fallback = 0;
};

std::u16string Convert(const std::string& piece, const LineEncoding& enc, bool fnLine) {
    std::string bytes = PB_UnescapeSemicolon(piece);
    if (enc.qp) bytes = PB_DecodeQP(bytes);
    UINT cp;
    // A quoted-printable FN without a UTF-8 parameter goes straight to the fallback page. Plain
    // text and N pieces are tested first, so UTF-8 that the line did not announce is still
    // recognised.
    if (enc.utf8)
        cp = CP_UTF8;
    else if (enc.qp && fnLine)
        cp = enc.fallback;
    else
        cp = PB_IsUtf8(bytes) ? CP_UTF8 : enc.fallback;
    return PB_ToWide(bytes, cp, PB_VALUE_MAX);
}

}  // namespace

void CutUnits(std::u16string& text, size_t max_units) {
    if (text.size() <= max_units) return;
    size_t cut = max_units;
    // A high surrogate as the last kept unit has its partner beyond the cut, so it goes too: 40
    // units may become 39.
    if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
    text.resize(cut);
}

std::string PB_DecodeQP(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < PB_QP_MAX; ++i) {
        char c = text[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // -1 stands for a missing digit as well as a wrong one, so "=4" at the end keeps its "=",
        // while "=B0" gives 11 * 16 + 0 = 176.
        int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (i + 1 == text.size()) {
            // a soft break at the end of a piece
        } else if (text[i + 1] == '\n') {
            i += 1;
        } else if (text[i + 1] == '\r') {
            i += (i + 2 < text.size() && text[i + 2] == '\n') ? 2 : 1;
        } else {
            out += c;  // a stray "=" is text
        }
    }
    return out;
}

std::string PB_UnescapeSemicolon(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the backslash is skipped; the next pass appends the ';'. A backslash before
        // anything else stays.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ';') continue;
        out += text[i];
    }
    return out;
}

bool PB_IsUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        size_t follow;
        if (b < 0x80)
            follow = 0;
        else if (b < 0xC0)
            return false;
        else if (b < 0xE0)
            follow = 1;
        else if (b < 0xF0)
            follow = 2;
        else if (b < 0xF8)
            follow = 3;
        else
            return false;
        // A sequence cut short fails here, which also keeps the loop below in range: EA B0 alone
        // leaves 1 byte where 2 must follow.
        if (bytes.size() - i - 1 < follow) return false;
        for (size_t k = 1; k <= follow; ++k) {
            unsigned char c = static_cast<unsigned char>(bytes[i + k]);
            if (c < 0x80 || c > 0xBF) return false;
        }
        i += follow + 1;
    }
    return true;
}

// The pieces keep their backslashes for Convert to remove. An empty value still gives one empty
// piece, so the caller can rely on parts[0].
std::vector<std::string> PB_SplitName(std::string_view value) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == ';' && !(i > 0 && value[i - 1] == '\\')) {
            parts.emplace_back(value.substr(from, i - from));
            from = i + 1;
        }
    }
    parts.emplace_back(value.substr(from));
    return parts;
}

std::u16string PB_ToWide(std::string_view bytes, UINT code_page, size_t max_units) {
    std::optional<std::u16string> wide = ce::widen(bytes, code_page);
    if (!wide) return {};
    CutUnits(*wide, max_units);
    return std::move(*wide);
}

bool PB_IsCleanName(std::u16string_view name) {
    for (char16_t c : name)
        if (c == 0xFFFD || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    return true;
}

std::optional<std::u16string> PB_ParseVCard(std::string_view line, UINT code_page) {
    // The property name ends at the first ';' (parameters follow) or ':' (the value).
    size_t nameEnd = line.find_first_of(";:");
    std::string_view property = line.substr(0, nameEnd);
    bool fnLine = property == "FN";
    if (!fnLine && property != "N") {
        std::string shown(line.substr(0, 260));
        BtLog("[BT STD]  ERROR CODE : NOT DEFINEED VCARD FORMAT %s\n", shown.c_str());
        return std::u16string();
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // nameEnd is never past the colon, so the length cannot wrap; "FN:Kim" gives empty parameters.
    std::string_view params = line.substr(nameEnd, colon - nameEnd);
    LineEncoding enc;
    enc.utf8 = Contains(params, "UTF-8") || Contains(params, "utf-8");
    enc.qp = Contains(params, "QUOTED-PRINTABLE") || Contains(params, "quoted-printable");
    enc.fallback = Contains(params, "EUC-KR") ? 949 : code_page;
    std::string value(line.substr(colon + 1, PB_VALUE_MAX));

    std::u16string name;
    if (fnLine) {
        name = Convert(value, enc, true);
    } else {
        std::vector<std::string> parts = PB_SplitName(value);
        if (parts.size() == 1) {
            name = Convert(parts[0], enc, false);
        } else {
            // The family and given names count only when a separator ends them.
            std::u16string family = Convert(parts[0], enc, false);
            // "Kim;Min;" has three parts and gives "Kim Min"; "Kim;Min" has two and gives only
            // "Kim".
            std::u16string given = parts.size() > 2 ? Convert(parts[1], enc, false) : u"";
            if (!family.empty() && !given.empty())
                name = family + u" " + given;
            else
                name = family.empty() ? given : family;
        }
    }
    // Each piece was limited only to PB_VALUE_MAX, and joining adds a space, so the stored limit
    // is applied last.
    CutUnits(name, PB_NAME_CHARS);
    return name;
}

}  // namespace btlink
