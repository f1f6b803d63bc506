#include "filters/caption_text.h"

#include <algorithm>
#include <limits>

#include "ce/codepage.h"
#include "ce/text.h"

namespace ce::media::captions {
namespace {

constexpr LONGLONG kUnitsPerMs = 10'000;
constexpr LONGLONG kForever = std::numeric_limits<LONGLONG>::max();

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool is_space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads up to nine digits at `i`; false when there are none.
bool read_number(std::u16string_view s, size_t& i, LONGLONG& v, size_t* digits = nullptr) {
    size_t from = i;
    v = 0;
    while (i < s.size() && is_digit(s[i]) && i - from < 9) v = v * 10 + (s[i++] - u'0');
    if (digits) *digits = i - from;
    return i > from;
}

// "HH:MM:SS,mmm" (a dot for the comma, fewer fraction digits) at `i`, spaces skipped.
bool read_srt_time(std::u16string_view s, size_t& i, LONGLONG& t) {
    while (i < s.size() && is_space(s[i])) ++i;
    LONGLONG h, m, sec, frac = 0;
    size_t frac_digits = 0;
    if (!read_number(s, i, h) || i >= s.size() || s[i++] != u':') return false;
    if (!read_number(s, i, m) || i >= s.size() || s[i++] != u':') return false;
    if (!read_number(s, i, sec)) return false;
    if (i < s.size() && (s[i] == u',' || s[i] == u'.')) {
        ++i;
        read_number(s, i, frac, &frac_digits);
        while (frac_digits > 3) {
            frac /= 10;
            --frac_digits;
        }
        while (frac_digits < 3) {
            frac *= 10;
            ++frac_digits;
        }
    }
    // Hours of more than six digits would overflow the time (a file says what it likes).
    if (h > 999'999 || m > 59 || sec > 59) return false;
    t = (((h * 60 + m) * 60 + sec) * 1000 + frac) * kUnitsPerMs;
    return true;
}

// Text without markup: tags dropped (<br> becomes a line break when `breaks`), entities
// decoded, runs of white space one space when `fold_space`, each line trimmed.
std::u16string plain(std::u16string_view s, bool breaks, bool fold_space) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        char16_t c = s[i];
        if (c == u'<') {
            size_t close = s.find(u'>', i);
            if (close == std::u16string_view::npos) break;
            std::u16string tag;
            for (size_t k = i + 1; k < close && tag.size() < 3; ++k)
                if (!is_space(s[k])) tag += lower(s[k]);
            if (breaks && (tag == u"br" || tag == u"br/")) out += u'\n';
            i = close + 1;
            continue;
        }
        if (c == u'&') {
            size_t semi = s.substr(i, 10).find(u';');  // entities are short: look no further
            if (semi != std::u16string_view::npos) {
                semi += i;
                std::u16string name;
                for (size_t k = i + 1; k < semi; ++k) name += lower(s[k]);
                char16_t v = 0;
                if (name == u"nbsp")
                    v = u' ';
                else if (name == u"amp")
                    v = u'&';
                else if (name == u"lt")
                    v = u'<';
                else if (name == u"gt")
                    v = u'>';
                else if (name == u"quot")
                    v = u'"';
                else if (name.size() > 1 && name[0] == u'#') {
                    size_t k = 1;
                    LONGLONG n = 0;
                    if (read_number(name, k, n) && k == name.size() && n > 0 && n < 0xD800)
                        v = char16_t(n);
                }
                if (v) {
                    out += v;
                    i = semi + 1;
                    continue;
                }
            }
        }
        if (fold_space && is_space(c)) {
            if (!out.empty() && out.back() != u' ' && out.back() != u'\n') out += u' ';
            ++i;
            continue;
        }
        out += c;
        ++i;
    }
    // Trim every line.
    std::u16string trimmed;
    size_t start = 0;
    while (start <= out.size()) {
        size_t end = out.find(u'\n', start);
        if (end == std::u16string::npos) end = out.size();
        size_t a = start, b = end;
        while (a < b && is_space(out[a])) ++a;
        while (b > a && is_space(out[b - 1])) --b;
        if (b > a) {
            if (!trimmed.empty()) trimmed += u'\n';
            trimmed.append(out, a, b - a);
        }
        start = end + 1;
    }
    return trimmed;
}

// Position of `needle` (lower case) in `hay` from `from`, ignoring ASCII case.
size_t find_no_case(std::u16string_view hay, std::u16string_view needle, size_t from) {
    if (needle.empty() || hay.size() < needle.size()) return std::u16string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::u16string_view::npos;
}

void sort_cues(std::vector<Cue>& cues) {
    std::stable_sort(cues.begin(), cues.end(),
                     [](const Cue& a, const Cue& b) { return a.start < b.start; });
}

}  // namespace

std::u16string decode(std::string_view b, UINT code_page) {
    auto u8 = [](std::string_view s) { return widen(s, CP_UTF8).value_or(std::u16string()); };
    if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return u8(b.substr(3));
    if (b.size() >= 2 && (b.substr(0, 2) == "\xFF\xFE" || b.substr(0, 2) == "\xFE\xFF")) {
        bool little = b[0] == '\xFF';
        std::u16string out;
        for (size_t i = 2; i + 1 < b.size(); i += 2) {
            auto lo = static_cast<unsigned char>(b[little ? i : i + 1]);
            auto hi = static_cast<unsigned char>(b[little ? i + 1 : i]);
            out += static_cast<char16_t>(lo | (hi << 8));
        }
        return out;
    }
    // Without a mark, text that is valid UTF-8 is UTF-8: a legacy code page's letters
    // (Cyrillic, EUC-KR) do not form valid UTF-8 sequences, so the code page takes the rest.
    std::u16string utf8 = ce::from_utf8(b);
    if (ce::to_utf8(utf8) == b) return utf8;
    return widen(b, code_page).value_or(std::u16string());
}

std::vector<Cue> parse_srt(std::u16string_view s) {
    std::vector<Cue> cues;
    size_t pos = 0;
    auto next_line = [&](std::u16string_view& line) {
        if (pos >= s.size()) return false;
        size_t end = s.find(u'\n', pos);
        if (end == std::u16string_view::npos) end = s.size();
        line = s.substr(pos, end - pos);
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        pos = end + 1;
        return true;
    };
    std::u16string_view line;
    while (next_line(line)) {
        size_t arrow = line.find(u"-->");
        if (arrow == std::u16string_view::npos) continue;
        Cue cue;
        size_t i = 0, j = arrow + 3;
        if (!read_srt_time(line.substr(0, arrow), i, cue.start) || !read_srt_time(line, j, cue.end))
            continue;
        std::u16string text;
        size_t before = pos;
        while (next_line(line)) {
            bool blank = std::all_of(line.begin(), line.end(), is_space);
            if (blank) break;
            // A timing line without the blank line before it begins the next cue, and a
            // number just before it is that cue's.
            if (line.find(u"-->") != std::u16string_view::npos) {
                pos = before;
                size_t cut = text.rfind(u'\n');
                std::u16string_view last =
                    std::u16string_view(text).substr(cut == std::u16string::npos ? 0 : cut + 1);
                if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit))
                    text.resize(cut == std::u16string::npos ? 0 : cut);
                break;
            }
            before = pos;
            if (!text.empty()) text += u'\n';
            text += line;
        }
        cue.text = plain(text, false, false);
        if (cue.end > cue.start && !cue.text.empty()) cues.push_back(std::move(cue));
    }
    sort_cues(cues);
    return cues;
}

std::vector<Cue> parse_sami(std::u16string_view s) {
    struct Sync {
        LONGLONG start;
        std::u16string text;
    };
    std::vector<Sync> syncs;
    // Each search runs forward only once over the file, however many syncs it holds.
    size_t at = find_no_case(s, u"<sync", 0);
    size_t body_close = at == std::u16string_view::npos ? s.size() : find_no_case(s, u"</body", at);
    if (body_close == std::u16string_view::npos) body_close = s.size();
    while (at != std::u16string_view::npos && at < body_close) {
        size_t tag_end = s.find(u'>', at);
        if (tag_end == std::u16string_view::npos) break;
        size_t next = find_no_case(s, u"<sync", tag_end);
        size_t body_end = std::min(next, body_close);
        std::u16string_view tag = s.substr(at, tag_end - at);
        size_t k = find_no_case(tag, u"start", 0);
        LONGLONG ms = 0;
        bool timed = false;
        if (k != std::u16string_view::npos) {
            k += 5;
            while (k < tag.size() &&
                   (is_space(tag[k]) || tag[k] == u'=' || tag[k] == u'"' || tag[k] == u'\''))
                ++k;
            timed = read_number(tag, k, ms);
        }
        if (timed) {
            std::u16string_view body = s.substr(tag_end + 1, body_end - tag_end - 1);
            // The first paragraph of the sync (one language of several).
            size_t p = find_no_case(body, u"<p", 0);
            if (p != std::u16string_view::npos) {
                size_t open_end = body.find(u'>', p);
                body = open_end == std::u16string_view::npos ? std::u16string_view()
                                                             : body.substr(open_end + 1);
                size_t p2 = find_no_case(body, u"<p", 0);
                if (p2 != std::u16string_view::npos) body = body.substr(0, p2);
            }
            syncs.push_back({ms * kUnitsPerMs, plain(body, true, true)});
        }
        at = next;
    }
    std::stable_sort(syncs.begin(), syncs.end(),
                     [](const Sync& a, const Sync& b) { return a.start < b.start; });
    // A line lasts until the next sync that starts later; an empty sync clears the line.
    std::vector<Cue> cues;
    LONGLONG later = kForever;  // the start of the first sync after the current run
    for (size_t i = syncs.size(); i-- > 0;) {
        if (i + 1 < syncs.size() && syncs[i + 1].start > syncs[i].start) later = syncs[i + 1].start;
        if (!syncs[i].text.empty())
            cues.push_back({syncs[i].start, later, std::move(syncs[i].text)});
    }
    std::reverse(cues.begin(), cues.end());
    return cues;
}

std::vector<Cue> parse(Kind kind, std::u16string_view text) {
    switch (kind) {
        case Kind::Sami:
            return parse_sami(text);
        case Kind::SubRip:
            return parse_srt(text);
        default:
            return {};
    }
}

const Cue* cue_at(const std::vector<Cue>& cues, LONGLONG t) {
    auto it = std::upper_bound(cues.begin(), cues.end(), t,
                               [](LONGLONG v, const Cue& c) { return v < c.start; });
    if (it == cues.begin()) return nullptr;
    --it;
    return t < it->end ? &*it : nullptr;
}

}  // namespace ce::media::captions
