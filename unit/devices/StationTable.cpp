/*
 * Reads a text table of radio stations and their RDS programmes, line by line, into a
 * StationTable. Each line is split into tokens, which a Reader then consumes in order. An fm or am
 * line starts a station, and the programme lines after it fill the last station in the table, so
 * line order matters. The first error ends the parse: helpers put the reason in why and return
 * false, and the caller gets nullopt with the file name and line number in front of that reason.
 * Links between lines, such as a programme needing a pi, are checked when the next station or the
 * end of the text closes a station.
 */
#include "StationTable.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace unit::dev {
namespace {

struct Token {
    std::string text;
    // Keeps a text such as "tp" apart from the bare word tp, which is a keyword.
    bool quoted = false;
};

// The line's words and quoted texts; a '#' outside quotes ends it.
bool split(std::string_view line, std::vector<Token>& out, std::string& why) {
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token t{"", true};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // Only a quote or a backslash can be escaped. The escaped character replaces d
                    // after the closing-quote test, so \" adds a quote instead of ending the text.
                    if (i >= line.size() || (line[i] != '"' && line[i] != '\\')) {
                        why = "only \\\" and \\\\ may follow a backslash";
                        return false;
                    }
                    d = line[i++];
                }
                if (static_cast<unsigned char>(d) < 0x20 || static_cast<unsigned char>(d) > 0x7E) {
                    why = "texts take printable ASCII only";
                    return false;
                }
                t.text.push_back(d);
            }
            if (!closed) {
                why = "a text has no closing quote";
                return false;
            }
            out.push_back(std::move(t));
        } else {
            // A bare word also ends at a quote or '#', so ps"ABC" gives the word ps and the text
            // ABC. It has at least one character, because separators were handled above.
            Token t;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '#' && line[i] != '"')
                t.text.push_back(line[i++]);
            out.push_back(std::move(t));
        }
    }
    return true;
}

// Reads the tokens of one line in order; every getter names what it expected on failure.
class Reader {
public:
    // Keeps a reference, so the token vector must outlive the reader.
    explicit Reader(const std::vector<Token>& t) : t_(t) {}
    bool done() const { return i_ >= t_.size(); }
    const Token* peek() const { return done() ? nullptr : &t_[i_]; }
    bool word_is(const char* w) const { return !done() && !t_[i_].quoted && t_[i_].text == w; }
    void skip() { ++i_; }

    // Moves past the token only on success. On failure v may already hold the rejected number, so
    // callers must not use it.
    bool number(const char* what, long lo, long hi, long& v, std::string& why) {
        if (done() || t_[i_].quoted) return missing(what, why);
        const std::string& s = t_[i_].text;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        // The end pointer must reach the end of the word: 95x parses as 95 but is refused for its
        // tail. from_chars takes a minus sign but no plus sign, and a number too large for long
        // fails through ec.
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) {
            why = std::string(what) + " must be a whole number from " + std::to_string(lo) +
                  " to " + std::to_string(hi) + ", not \"" + s + "\"";
            return false;
        }
        ++i_;
        return true;
    }
    bool decimal(const char* what, double lo, double hi, double& v, std::string& why) {
        if (done() || t_[i_].quoted) return missing(what, why);
        // An unquoted token is never empty, so s[0] exists.
        const std::string& s = t_[i_].text;
        // Digits, one optional point and an optional sign: no exponents, no "nan".
        size_t k = (s[0] == '+' || s[0] == '-') ? 1 : 0;
        bool digits = false, point = false, ok = k < s.size();
        for (; k < s.size() && ok; ++k) {
            if (s[k] >= '0' && s[k] <= '9')
                digits = true;
            else if (s[k] == '.' && !point)
                point = true;
            else
                ok = false;
        }
        // A sign or a point alone, as in "-" or ".", has no digits and is refused here.
        if (ok && digits) {
            std::istringstream in(s);
            // Fixes the point as the decimal sign, whatever the global locale says.
            in.imbue(std::locale::classic());
            ok = static_cast<bool>(in >> v) && v >= lo && v <= hi;
        } else {
            ok = false;
        }
        if (!ok) {
            std::ostringstream m;
            m << what << " must be a number from " << lo << " to " << hi << ", not \"" << s << "\"";
            why = m.str();
            return false;
        }
        ++i_;
        return true;
    }
    bool hex16(const char* what, uint16_t& v, std::string& why) {
        if (done() || t_[i_].quoted) return missing(what, why);
        const std::string& s = t_[i_].text;
        unsigned value = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), value, 16);
        // Leading zeros must be written out: 00D3 is taken, D3 is not. Zero is refused because
        // parse_station_table reads a pi of 0 as "no pi line given".
        if (s.size() != 4 || r.ec != std::errc() || r.ptr != s.data() + s.size() || value == 0) {
            why = std::string(what) + " must be 4 hex digits, not 0000, not \"" + s + "\"";
            return false;
        }
        v = static_cast<uint16_t>(value);
        ++i_;
        return true;
    }
    bool text(const char* what, size_t max, std::string& v, std::string& why) {
        if (done() || !t_[i_].quoted) return missing(std::string(what) + " in quotes", why);
        // Counts characters after the escapes are resolved, so \" counts as one.
        if (t_[i_].text.size() > max) {
            why = std::string(what) + " is longer than " + std::to_string(max) + " characters";
            return false;
        }
        v = t_[i_++].text;
        return true;
    }
    bool interval(unit::rds::Interval& v, std::string& why) {
        double from = 0, to = 0;
        if (!decimal("the start of an announcement (s)", 0, 86400, from, why) ||
            !decimal("the end of an announcement (s)", 0, 86400, to, why))
            return false;
        // An interval of no length, such as 10 10, is refused as well.
        if (!(to > from)) {
            why = "an announcement must end after it starts";
            return false;
        }
        v = {from, to};
        return true;
    }
    bool end(std::string& why) {
        if (done()) return true;
        why = "unexpected \"" + t_[i_].text + "\"";
        return false;
    }

private:
    static bool missing(const std::string& what, std::string& why) {
        why = what + " is missing";
        return false;
    }
    const std::vector<Token>& t_;
    size_t i_ = 0;
};

// Frequencies are in units of 10 kHz, so the range is 87.6 to 107.9 MHz. 8770 passes, while 8765
// leaves a remainder of 5 and is refused.
bool af_frequency(Reader& r, uint32_t& freq, std::string& why) {
    long f = 0;
    if (!r.number("an alternative frequency (10 kHz)", 8760, 10790, f, why)) return false;
    if (f % 10 != 0) {
        why = "alternative frequencies lie on the 100 kHz raster (" + std::to_string(f) + ")";
        return false;
    }
    freq = static_cast<uint32_t>(f);
    return true;
}

bool valid_date(long y, long m, long d) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it is used as an index into kDays.
    if (m < 1 || m > 12 || d < 1) return false;
    // Century years are leap years only when divisible by 400: 2000 has a 29 February, 1900 has
    // not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Takes three tokens: date, UTC time and local offset in hours. c is written only when all three
// are good.
bool parse_clock(Reader& r, unit::rds::ClockStart& c, std::string& why) {
    const Token* date = r.peek();
    if (!date || date->quoted) {
        why = "the clock's date (YYYY-MM-DD) is missing";
        return false;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    char tail = 0;
    // %c matches only if something follows the day, so exactly 3 conversions means no tail. The
    // length check forces zero padding: 2024-1-5 gives three numbers too but has only 8
    // characters.
    if (std::sscanf(date->text.c_str(), "%4d-%2d-%2d%c", &y, &mo, &d, &tail) != 3 ||
        date->text.size() != 10 || y < 1990 || y > 2099 || !valid_date(y, mo, d)) {
        why = "the clock's date must be YYYY-MM-DD (1990 - 2099), not \"" + date->text + "\"";
        return false;
    }
    r.skip();
    const Token* time = r.peek();
    // The length of 5 refuses 9:05, which must be written 09:05.
    if (!time || time->quoted || time->text.size() != 5 ||
        std::sscanf(time->text.c_str(), "%2d:%2d%c", &h, &mi, &tail) != 2 || h < 0 || h > 23 ||
        mi < 0 || mi > 59) {
        why = "the clock's time must be HH:MM (UTC)";
        return false;
    }
    r.skip();
    double offset = 0;
    if (!r.decimal("the local offset (hours)", -12, 14, offset, why)) return false;
    // The offset is stored in half hours: 5.5 becomes 11, while 5.75 would be 11.5 and is refused.
    // The tolerance allows for floating-point rounding.
    const double halves = offset * 2;
    if (std::fabs(halves - std::round(halves)) > 1e-9) {
        why = "the local offset must be a whole or half hour";
        return false;
    }
    c = {y, mo, d, h, mi, static_cast<int>(std::lround(halves))};
    return true;
}

// The PI and the name come first. After them tp, pty, ta and frequencies may come in any order and
// mixed.
bool parse_eon(Reader& r, unit::rds::OtherNetwork& on, std::string& why) {
    if (!r.hex16("the other network's PI", on.pi, why) ||
        !r.text("the other network's name", 8, on.ps, why))
        return false;
    on.tp = false;
    while (!r.done()) {
        if (r.word_is("tp")) {
            r.skip();
            on.tp = true;
        } else if (r.word_is("pty")) {
            r.skip();
            long pty = 0;
            if (!r.number("pty", 0, 31, pty, why)) return false;
            on.pty = static_cast<uint8_t>(pty);
        } else if (r.word_is("ta")) {
            r.skip();
            unit::rds::Interval iv;
            if (!r.interval(iv, why)) return false;
            on.ta.push_back(iv);
        } else {
            // Any token that is not one of the keywords is read as a frequency, so a misspelt
            // keyword is reported as a bad frequency.
            uint32_t f = 0;
            if (!af_frequency(r, f, why)) return false;
            if (on.freqs.size() >= 25) {
                why = "an other network takes at most 25 frequencies";
                return false;
            }
            on.freqs.push_back(f);
        }
    }
    return true;
}

// One line below a station: its RDS programme.
bool parse_programme_line(Reader& r, const std::string& key, StationEntry& e, bool& has_pi,
                          std::string& why) {
    // The caller must have created the programme before the call, even for a log line.
    unit::rds::Programme& p = *e.station.rds;
    long n = 0;
    double x = 0;
    if (key == "pi") {
        if (!r.hex16("pi", p.pi, why)) return false;
        has_pi = true;
    } else if (key == "ps") {
        if (!p.ps.empty()) {
            why = "the station's names are given twice (put them on one ps line)";
            return false;
        }
        // The loop runs at least once, so a ps line without a name fails with "is missing" instead
        // of passing as empty.
        do {
            std::string name;
            if (!r.text("a station name", 8, name, why)) return false;
            p.ps.push_back(name);
        } while (!r.done());
    } else if (key == "ps-hold") {
        if (!r.decimal("ps-hold (s)", 0.5, 600, x, why)) return false;
        p.ps_hold_s = x;
    } else if (key == "rt") {
        std::string text;
        if (!r.text("a radio text", 64, text, why)) return false;
        // Each rt line adds one more text, unlike ps, which puts all its names on one line.
        p.radio_texts.push_back(text);
    } else if (key == "rt-hold") {
        if (!r.decimal("rt-hold (s)", 1, 3600, x, why)) return false;
        p.rt_hold_s = x;
    } else if (key == "pty") {
        if (!r.number("pty", 0, 31, n, why)) return false;
        p.pty = static_cast<uint8_t>(n);
    } else if (key == "tp") {
        p.tp = true;
    } else if (key == "ta") {
        unit::rds::Interval iv;
        if (!r.interval(iv, why)) return false;
        p.ta.push_back(iv);
    } else if (key == "music" || key == "speech") {
        // One flag serves both words, so the later of two such lines wins.
        p.music = key == "music";
    } else if (key == "af") {
        do {
            uint32_t f = 0;
            if (!af_frequency(r, f, why)) return false;
            // The limit counts the whole list, because several af lines add to the same one.
            if (p.af.freqs.size() >= 25) {
                why = "an AF list takes at most 25 frequencies";
                return false;
            }
            p.af.freqs.push_back(f);
        } while (!r.done());
    } else if (key == "af-method") {
        if (r.word_is("a") || r.word_is("A")) {
            p.af.method = unit::rds::AfList::Method::A;
        } else if (r.word_is("b") || r.word_is("B")) {
            p.af.method = unit::rds::AfList::Method::B;
        } else {
            why = "af-method is a or b";
            return false;
        }
        r.skip();
    } else if (key == "clock") {
        unit::rds::ClockStart c;
        if (!parse_clock(r, c, why)) return false;
        // A second clock line replaces the first.
        p.clock = c;
    } else if (key == "eon") {
        unit::rds::OtherNetwork on;
        if (!parse_eon(r, on, why)) return false;
        if (p.eon.size() >= 8) {
            why = "a station names at most 8 other networks";
            return false;
        }
        p.eon.push_back(std::move(on));
    } else if (key == "version-b") {
        p.version_b = true;
    } else if (key == "fast-basic-tuning") {
        p.fast_basic_tuning = true;
    } else if (key == "log") {
        std::string path;
        if (!r.text("the recorded log's path", 255, path, why)) return false;
        const std::filesystem::path rel(path);
        bool escapes = path.empty() || rel.is_absolute();
        // Any ".." part is refused, even in a/../b, which would end up inside the folder.
        for (const auto& part : rel)
            if (part == "..") escapes = true;
        if (escapes) {
            why = "the recorded log's path must lie inside the logs folder";
            return false;
        }
        e.log = path;
    } else {
        why = "unknown line \"" + key + "\"";
        return false;
    }
    // The branches leave surplus tokens to this check. Words that take no value rely on it too:
    // "tp yes" fails with unexpected "yes".
    return r.end(why);
}

// Reads the frequency, then fs, quality, stereo and mono in any order. A repeated word overrides
// the earlier one.
bool parse_station_line(Reader& r, bool fm, StationEntry& e, std::string& why) {
    long freq = 0;
    if (fm) {
        if (!r.number("an FM frequency (10 kHz)", 6500, 10800, freq, why)) return false;
        // Table values for FM are in 10 kHz but are stored in kHz: 9850 becomes 98500. AM values
        // are in kHz already. The stored ranges, 65000 to 108000 and 144 to 26100, do not overlap.
        e.station.freq_khz = static_cast<uint32_t>(freq) * 10;
    } else {
        if (!r.number("an AM frequency (kHz)", 144, 26100, freq, why)) return false;
        e.station.freq_khz = static_cast<uint32_t>(freq);
    }
    // FM is stereo unless the line says mono; AM starts as mono and may not be made stereo.
    e.station.stereo = fm;
    while (!r.done()) {
        long v = 0;
        if (r.word_is("fs")) {
            r.skip();
            if (!r.number("fs", 0, 255, v, why)) return false;
            e.station.fs = static_cast<uint8_t>(v);
        } else if (r.word_is("quality")) {
            r.skip();
            if (!r.number("quality", 0, 255, v, why)) return false;
            e.station.quality = static_cast<uint8_t>(v);
        } else if (r.word_is("stereo") || r.word_is("mono")) {
            e.station.stereo = r.word_is("stereo");
            if (e.station.stereo && !fm) {
                why = "AM stations are mono";
                return false;
            }
            r.skip();
        } else {
            why = "unexpected \"" + r.peek()->text + "\" on a station line";
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<StationTable> parse_station_table(std::string_view text, const std::string& name,
                                                std::string* error) {
    StationTable table;
    std::set<uint32_t> seen;
    int number = 0;
    bool has_pi = false, has_programme = false;
    std::string why;
    // The station being read is complete: RDS lines need a PI.
    auto close = [&]() {
        // The first station line has no station before it to check.
        if (table.stations.empty()) return true;
        StationEntry& e = table.stations.back();
        if (has_programme && !has_pi) {
            why = "the station's RDS programme has no pi line";
            // Points the message at the station's own line, not at the later line where the
            // missing pi was noticed.
            number = e.line;
            return false;
        }
        return true;
    };
    auto fail = [&](int line) -> std::optional<StationTable> {
        if (error) *error = name + ":" + std::to_string(line) + ": " + why;
        return std::nullopt;
    };
    size_t pos = 0;
    // The <= lets the loop see the empty line after a final newline, and an empty text once. On
    // the last line nl is the text size, so pos goes one past it and ends the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++number;
        if (line.size() > 1024) {
            why = "the line is longer than 1024 characters";
            return fail(number);
        }
        std::vector<Token> tokens;
        if (!split(line, tokens, why)) return fail(number);
        // Blank lines and lines with only a comment give no tokens but are still counted in
        // number.
        if (tokens.empty()) continue;
        if (tokens[0].quoted) {
            why = "a line starts with a word, not a text";
            return fail(number);
        }
        Reader r(tokens);
        const std::string key = tokens[0].text;
        r.skip();
        if (key == "fm" || key == "am") {
            // The previous station must be checked before the push below, since close() looks at
            // the last entry in the table.
            if (!close()) return fail(number);
            StationEntry e;
            e.line = number;
            if (!parse_station_line(r, key == "fm", e, why)) return fail(number);
            // The set holds kHz values for both bands, so two lines for one frequency clash
            // wherever they stand in the table.
            if (!seen.insert(e.station.freq_khz).second) {
                why = "a second station on the same frequency";
                return fail(number);
            }
            if (table.stations.size() >= 64) {
                why = "the table takes at most 64 stations";
                return fail(number);
            }
            table.stations.push_back(std::move(e));
            // Both flags describe the last station only, so they start afresh with each one.
            has_pi = has_programme = false;
        } else if (key == "programmes") {
            if (!r.word_is("recorded")) {
                why = "the only programmes line is \"programmes recorded\"";
                return fail(number);
            }
            r.skip();
            if (!r.end(why)) return fail(number);
            // This line applies to the whole table and does not end the current station, so it may
            // stand anywhere.
            table.recorded = true;
        } else {
            if (table.stations.empty()) {
                why = "\"" + key + "\" comes before any station line";
                return fail(number);
            }
            StationEntry& e = table.stations.back();
            if (!is_fm_khz(e.station.freq_khz)) {
                why = "AM stations carry no RDS (\"" + key + "\")";
                return fail(number);
            }
            // The first line below a station creates its programme, even a log line, because
            // parse_programme_line writes through it.
            if (!e.station.rds) e.station.rds = unit::rds::Programme{};
            // A log line alone does not call for a pi; any other programme line does.
            if (key != "log") has_programme = true;
            if (!parse_programme_line(r, key, e, has_pi, why)) return fail(number);
        }
    }
    // The last station has no following station line to trigger its check. Below, tuned gets the
    // unit of the AF lists: 98500 kHz becomes 9850. A programme whose pi is still 0 can only come
    // from log lines, and it is removed while the log path in the entry stays.
    if (!close()) return fail(number);
    // Method B lists belong to the station's own frequency.
    for (auto& e : table.stations)
        if (e.station.rds) e.station.rds->af.tuned = e.station.freq_khz / 10;
    // A station with only a log line has no programme of its own.
    for (auto& e : table.stations)
        if (e.station.rds && e.station.rds->pi == 0) e.station.rds.reset();
    return table;
}

std::optional<StationTable> read_station_table(const std::filesystem::path& path,
                                               std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path.string() + ": cannot be read";
        return std::nullopt;
    }
    std::string text;
    char buf[4096];
    // The last, short block makes read fail but still leaves gcount above 0, so its bytes are
    // appended. The next round reads nothing and ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<size_t>(in.gcount()));
        // Checked after each block, so a huge file is given up soon after the limit. Exactly 1 MiB
        // is still accepted.
        if (text.size() > (1u << 20)) {
            if (error) *error = path.string() + ": larger than 1 MiB";
            return std::nullopt;
        }
    }
    // Parse errors carry the bare file name, while the read errors above give the whole path.
    return parse_station_table(text, path.filename().string(), error);
}

}  // namespace unit::dev
