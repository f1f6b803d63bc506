#include "ControlCommand.h"

#include <array>
#include <limits>
#include <vector>

#include "UnitKeys.h"

namespace standin {
namespace {

// How a verb's arguments look.
enum class Shape {
    None,     // no arguments
    Message,  // TITLE MESSAGE [WPARAM [LPARAM]]
    Number,   // one number in [min, max]
    App,      // an application name
    AppOrNone,
    Key,      // a key name, then short or long
    Clock,    // manual | real | advance MS
    Storage,  // ID 0|1: a storage id (wParam's low word) and whether it is there
    Word,     // one printable word
};

struct VerbSpec {
    std::string_view word;
    Verb verb;
    Shape shape;
    int64_t min = 0;
    int64_t max = 0;
};

constexpr int64_t kDword = 0xFFFFFFFFLL;

constexpr std::array kVerbs{
    VerbSpec{"send", Verb::Send, Shape::Message},
    VerbSpec{"post", Verb::Post, Shape::Message},
    VerbSpec{"clock", Verb::ClockManual, Shape::Clock},
    VerbSpec{"ping", Verb::Ping, Shape::None},
    VerbSpec{"quit", Verb::Quit, Shape::None},
    VerbSpec{"show", Verb::Show, Shape::AppOrNone},
    VerbSpec{"home", Verb::Home, Shape::None},
    VerbSpec{"close", Verb::Close, Shape::App},
    VerbSpec{"hide", Verb::Hide, Shape::AppOrNone},
    VerbSpec{"key", Verb::Key, Shape::Key},
    VerbSpec{"key-target", Verb::KeyTarget, Shape::Key},
    VerbSpec{"starting", Verb::Starting, Shape::None},
    VerbSpec{"lang", Verb::Lang, Shape::Number, 0, kDword},
    VerbSpec{"sleep", Verb::Sleep, Shape::Number, 0, 1},
    VerbSpec{"setup", Verb::Setup, Shape::Number, 0, 1},
    VerbSpec{"pip-available", Verb::PipAvailable, Shape::Number, 0, 1},
    VerbSpec{"pip", Verb::Pip, Shape::Number, 0, 3},
    VerbSpec{"mute", Verb::Mute, Shape::Number, 0, 1},
    VerbSpec{"safe-drive", Verb::SafeDrive, Shape::Number, 0, 1},
    VerbSpec{"setup-video", Verb::SetupVideo, Shape::Number, 0, 1},
    VerbSpec{"repeat", Verb::Repeat, Shape::None},
    VerbSpec{"list", Verb::List, Shape::None},
    VerbSpec{"storage", Verb::Storage, Shape::Storage},
    VerbSpec{"phone", Verb::Phone, Shape::Number, 0, 1},
    VerbSpec{"statusbar", Verb::StatusBar, Shape::None},
    VerbSpec{"delay", Verb::Delay, Shape::Number, 0, 600000},
    VerbSpec{"hang", Verb::Hang, Shape::None},
    VerbSpec{"step", Verb::Step, Shape::None},
    VerbSpec{"start", Verb::Start, Shape::None},
    VerbSpec{"insert", Verb::Insert, Shape::None},
    VerbSpec{"eject", Verb::Eject, Shape::None},
    VerbSpec{"state", Verb::State, Shape::Number, 0, 255},
    VerbSpec{"ignore-close", Verb::IgnoreClose, Shape::Number, 0, 1},
    VerbSpec{"vuzivad", Verb::VuzIvad, Shape::Number, 0, 1},
    VerbSpec{"bt-addr", Verb::BtAddr, Shape::Word},
    VerbSpec{"mirror-show", Verb::MirrorShow, Shape::Number, 0, kDword},
    VerbSpec{"play", Verb::Play, Shape::Word},
    VerbSpec{"record", Verb::Record, Shape::Word},
    VerbSpec{"audio-stop", Verb::AudioStop, Shape::None},
};

constexpr int64_t kMaxAdvance = 1000LL * 1000 * 1000;
constexpr size_t kMaxWord = 255;

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

bool printable_word(std::string_view w) {
    if (w.size() > kMaxWord) return false;
    for (char c : w) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x21 || u == 0x7F) return false;
    }
    return true;
}

bool is_app(std::string_view w) {
    for (auto a : kAppNames)
        if (a == w) return true;
    return false;
}

bool parse_args(const VerbSpec& spec, const std::vector<std::string_view>& args, Command& cmd,
                std::string* error) {
    auto count_is = [&](size_t lo, size_t hi) {
        if (args.size() >= lo && args.size() <= hi) return true;
        return fail(error, "wrong number of arguments for " + std::string(spec.word));
    };
    switch (spec.shape) {
        case Shape::None:
            return count_is(0, 0);
        case Shape::Message: {
            if (!count_is(2, 4)) return false;
            if (!printable_word(args[0]) || !printable_word(args[1]))
                return fail(error, "bad window title or message");
            cmd.target = std::string(args[0]);
            cmd.message = std::string(args[1]);
            if (args.size() > 2) {
                auto wp = parse_integer(args[2]);
                if (!wp) return fail(error, "bad wParam " + std::string(args[2]));
                cmd.wparam = static_cast<uint64_t>(*wp);
            }
            if (args.size() > 3) {
                auto lp = parse_integer(args[3]);
                if (!lp) return fail(error, "bad lParam " + std::string(args[3]));
                cmd.lparam = *lp;
            }
            return true;
        }
        case Shape::Number: {
            if (!count_is(1, 1)) return false;
            auto n = parse_integer(args[0]);
            if (!n || *n < spec.min || *n > spec.max)
                return fail(error,
                            "bad value " + std::string(args[0]) + " for " + std::string(spec.word));
            cmd.wparam = static_cast<uint64_t>(*n);
            return true;
        }
        case Shape::App:
        case Shape::AppOrNone: {
            if (!count_is(spec.shape == Shape::App ? 1 : 0, 1)) return false;
            if (args.empty()) return true;
            if (!is_app(args[0])) return fail(error, "unknown application " + std::string(args[0]));
            cmd.target = std::string(args[0]);
            return true;
        }
        case Shape::Key: {
            if (!count_is(1, 2)) return false;
            if (!find_unit_key(args[0])) return fail(error, "unknown key " + std::string(args[0]));
            cmd.target = std::string(args[0]);
            if (args.size() == 2) {
                if (args[1] == "long") {
                    cmd.long_press = true;
                } else if (args[1] != "short") {
                    return fail(error, "key press must be short or long");
                }
            }
            return true;
        }
        case Shape::Storage: {
            if (!count_is(2, 2)) return false;
            auto id = parse_integer(args[0]);
            auto present = parse_integer(args[1]);
            if (!id || *id < 0 || *id > 0xFFFF)
                return fail(error, "bad storage id " + std::string(args[0]));
            if (!present || (*present != 0 && *present != 1))
                return fail(error, "a storage is there (1) or not (0)");
            cmd.wparam = static_cast<uint64_t>(*id);
            cmd.lparam = *present;
            return true;
        }
        case Shape::Word: {
            if (!count_is(1, 1)) return false;
            if (!printable_word(args[0]))
                return fail(error, "bad word for " + std::string(spec.word));
            cmd.target = std::string(args[0]);
            return true;
        }
        case Shape::Clock: {
            if (!count_is(1, 2)) return false;
            if (args[0] == "manual" && args.size() == 1) {
                cmd.verb = Verb::ClockManual;
            } else if (args[0] == "real" && args.size() == 1) {
                cmd.verb = Verb::ClockReal;
            } else if (args[0] == "advance" && args.size() == 2) {
                auto n = parse_integer(args[1]);
                if (!n || *n < 0 || *n > kMaxAdvance) return fail(error, "bad clock advance");
                cmd.verb = Verb::ClockAdvance;
                cmd.wparam = static_cast<uint64_t>(*n);
            } else {
                return fail(error, "clock takes manual, real or advance MS");
            }
            return true;
        }
    }
    return fail(error, "unknown command");
}

}  // namespace

std::optional<int64_t> parse_integer(std::string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.size() > 16) return std::nullopt;
        for (char c : text) {
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return std::nullopt;
            value = (value << 4) | static_cast<uint64_t>(d);
        }
        // Hex gives the 64 bits as they stand (0xFFFFFFFFFFFFFFFF is -1).
        if (negative) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (value > (kLimit + (negative ? 1 : 0) - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    if (negative)
        return value == kLimit + 1 ? std::numeric_limits<int64_t>::min()
                                   : -static_cast<int64_t>(value);
    return static_cast<int64_t>(value);
}

std::optional<Command> parse_command(std::string_view line, std::string* error) {
    if (line.size() > kMaxCommandLine) {
        fail(error, "line too long");
        return std::nullopt;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    auto words = split_words(line);
    if (words.empty() || words[0][0] == '#') {
        fail(error, "empty line");
        return std::nullopt;
    }
    for (const auto& spec : kVerbs) {
        if (spec.word != words[0]) continue;
        Command cmd;
        cmd.verb = spec.verb;
        std::vector<std::string_view> args(words.begin() + 1, words.end());
        if (!parse_args(spec, args, cmd, error)) return std::nullopt;
        return cmd;
    }
    fail(error, "unknown command " + std::string(words[0].substr(0, 32)));
    return std::nullopt;
}

}  // namespace standin
