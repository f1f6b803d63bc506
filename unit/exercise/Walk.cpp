/*
 * Chooses the steps of a random walk and judges what they leave behind. choose weighs each kind of
 * step against the View, draws one by weight, then fills in its target and value from the same
 * Dice; the dice depend on the seed and step number alone, so the same seed, number and view give
 * the same step. The other half is independent of the choice: explained matches log lines against
 * a table of expected messages, sanitizer_finding reduces a report to its first real finding, and
 * grows tells a steady rise from noise. Nothing here keeps state between calls.
 */
#include "Walk.h"

#include <array>
#include <cstdio>

#include "ce/unit_keys.h"

namespace exercise {
namespace {

// clang-format off
constexpr std::array kKinds{
    KindInfo{Kind::Tap,           "tap",            30},
    KindInfo{Kind::UnitKey,       "unit-key",        6},
    KindInfo{Kind::WheelKey,      "wheel-key",      12},
    KindInfo{Kind::ShowApp,       "show-app",       12},
    KindInfo{Kind::Home,          "home",            3},
    KindInfo{Kind::Pip,           "pip",             2},
    KindInfo{Kind::Setup,         "setup",           2},
    KindInfo{Kind::SafeDrive,     "safe-drive",      2},
    KindInfo{Kind::Sleep,         "sleep",           2},
    KindInfo{Kind::Lang,          "lang",            2},
    KindInfo{Kind::StorageInsert, "storage-insert",  3},
    KindInfo{Kind::StoragePull,   "storage-pull",    3},
    KindInfo{Kind::Call,          "call",            2},
    KindInfo{Kind::RemoteHangup,  "remote-hangup",   6},
    KindInfo{Kind::PhoneBook,     "phone-book",      1},
    KindInfo{Kind::Tool,          "tool",            1},
    KindInfo{Kind::Ignition,      "ignition",        1},
};
// clang-format on

// The display languages by locale id.
constexpr int64_t kLanguages[] = {1033, 1042, 1049, 3082};

// What a step explains in the logs: a part of the line and the kind of step that makes it.
struct Expected {
    // Matched as a plain, case-sensitive substring, which is why "read fault", "Read fail" and
    // "read failure" each need an entry.
    std::string_view part;
    // An entry with a kind excuses its line only after that kind of step: "read fault" is
    // explained after a StoragePull but not after a Tap.
    std::optional<Kind> kind;  // empty: any step (the unit's own start, a restart)
    std::string_view why;
};
// clang-format off
constexpr Expected kExpected[] = {
    {"CFreqMem::Load - File Open Fail", std::nullopt, "a first start: no stored stations yet"},
    {"CConfig::Load - File Open Fail", std::nullopt, "a first start: RDS settings by default"},
    {"connection to the window server lost", Kind::Ignition, "the window server stops last"},
    {"connection to the window server lost", Kind::Tool, "a restart for the tool"},
    {"Internal data stream error", Kind::StoragePull, "the storage was pulled while it was read"},
    {"read fault", Kind::StoragePull, "the storage was pulled while it was read"},
    {"cannot read", Kind::StoragePull, "the storage was pulled while it was read"},
    {"Read fail", Kind::StoragePull, "the storage was pulled while it was read"},
    {"read failure", Kind::StoragePull, "the storage was pulled while it was read"},
    {"(0x8007001E)", Kind::StoragePull, "the storage was pulled while it was read (a read fault)"},
    {"(0x80070002)", Kind::StoragePull, "the storage was pulled while a file of it was opened"},
    {"(0x80070003)", Kind::StoragePull, "the storage was pulled while a file of it was opened"},
};
// clang-format on

uint64_t mix(uint64_t z) {
    // The splitmix64 step: an added constant, then xor-shifts and odd multiplications. Each
    // operation can be undone, so two different inputs never give the same output, and
    // neighbouring seeds or step numbers end up far apart. Changing a constant changes the walk
    // that every seed gives.
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Picks the keys that choose may draw for a WheelKey step. The action decides first; the names
// then take out single keys among those left.
bool is_wheel(const ce::ui::keys::UnitKey& k) {
    using ce::ui::keys::Action;
    // The call keys belong to the call steps, eject to the disc tools.
    return (k.action == Action::Swc || k.action == Action::SwcStep) && k.name != "call" &&
           k.name != "hangup" && k.name != "eject";
}

// The weight of a kind in this view, where 0 rules it out. Besides setting the odds, this guards
// choose: a kind that draws from a list must weigh 0 when that list is empty. It must depend on
// its arguments alone, since choose calls it twice per kind and relies on equal answers.
unsigned weight(const KindInfo& info, const View& v) {
    switch (info.kind) {
        // On the main menu a tap keeps its table weight of 30; on another window it weighs 45.
        case Kind::Tap:
            // The current program's own controls first.
            return v.controls.empty() ? 0 : info.weight + (v.top == "ZAL_MAINMENU" ? 0 : 15);
        case Kind::ShowApp:
        case Kind::Home:
            // A tool runs in front of the unit: the walk stays with it until it closes.
            return v.apps.empty() || v.tool_running ? 0 : info.weight;
        case Kind::StorageInsert:
        case Kind::StoragePull: {
            unsigned in = 0;
            // Bit n of storages_in stands for storage n, and only the ids in kWalkStorages are
            // counted. An insert needs at least one of them out and a pull at least one in, so
            // choose finds an id for either.
            for (unsigned id : kWalkStorages) in += (v.storages_in >> id) & 1u;
            const unsigned all = std::size(kWalkStorages);
            return (info.kind == Kind::StorageInsert ? in < all : in > 0) ? info.weight : 0;
        }
        case Kind::Call:
            // A call over a factory tool is no case the tools are made for.
            return v.call || v.tool_running || !v.phone_linked ? 0 : info.weight;
        case Kind::PhoneBook:
            return v.call ? 0 : info.weight;
        // The reverse of the Call case: these two kinds are never possible in the same view.
        case Kind::RemoteHangup:
            return v.call ? info.weight : 0;
        // While a tool runs this step closes it, so an empty tools list rules the step out only
        // when no tool is running.
        case Kind::Tool:
            // A walk of tools alone (no applications given) starts them as often as it shows
            // applications otherwise.
            if (!v.restarts || (!v.tool_running && v.tools.empty())) return 0;
            return v.apps.empty() && !v.tool_running ? 12 : info.weight;
        case Kind::Ignition:
            return v.restarts ? info.weight : 0;
        // Kinds without a condition keep their table weight, so the total in choose is never 0.
        default:
            return info.weight;
    }
}

}  // namespace

// The span refers to a constant table with static lifetime, so callers may keep it.
std::span<const KindInfo> kinds() {
    return kKinds;
}

std::string_view name_of(Kind kind) {
    for (const KindInfo& k : kKinds)
        if (k.kind == kind) return k.name;
    return "?";
}

// Both halves are mixed before they are combined, so each step has its own sequence. Step 500 can
// be drawn again without drawing the 499 before it, given the same view.
Dice::Dice(uint64_t seed, uint64_t step) : state_(mix(seed) ^ mix(step * 0xD1B54A32D192ED03ull)) {}

uint64_t Dice::next() {
    state_ += 0x9E3779B97F4A7C15ull;
    return mix(state_);
}

// n must not be 0, as the remainder would be undefined. The result lies in 0 to n - 1; the
// remainder favours low values slightly, which does not matter for the small ranges used here.
size_t Dice::below(size_t n) {
    return static_cast<size_t>(next() % n);
}

// The meaning of value depends on the kind: a long press for keys, on or off for Setup and
// SafeDrive, a number for Pip and Lang, failing reads for StoragePull, an answered call for Call.
std::string Step::describe() const {
    char b[96];
    switch (kind) {
        case Kind::Tap:
            std::snprintf(b, sizeof b, "tap %d,%d", x, y);
            return b + std::string(" on ") + target;
        case Kind::UnitKey:
        case Kind::WheelKey:
            return "key " + target + (value ? " long" : "");
        case Kind::ShowApp:
            return "show " + target;
        case Kind::Pip:
            return "pip " + std::to_string(value);
        case Kind::Setup:
        case Kind::SafeDrive:
            return std::string(name_of(kind)) + (value ? " on" : " off");
        case Kind::Sleep:
            return "sleep and wake";
        case Kind::Lang:
            return "lang " + std::to_string(value);
        case Kind::StorageInsert:
            return "storage insert " + target;
        case Kind::StoragePull:
            return "storage remove " + target + (value ? " --fail-reads" : "");
        case Kind::Call:
            return std::string("incoming call, ") + (value ? "answered" : "not answered");
        case Kind::Tool:
            return target.empty() ? "tool closed" : "tool " + target;
        default:
            return std::string(name_of(kind));
    }
}

Step choose(uint64_t seed, unsigned number, const View& v) {
    // The order of draws is part of the result: the first picks the kind and later ones the
    // details. An extra draw in between would change what existing seeds give.
    Dice dice(seed, number);
    unsigned total = 0;
    for (const KindInfo& k : kKinds) total += weight(k, v);
    Step s;
    s.number = number;
    size_t roll = dice.below(total ? total : 1);
    // Walks the table, taking off each weight until the roll falls inside one. With Tap at 45 and
    // UnitKey at 6, a roll of 47 passes Tap, leaves 2 and lands on UnitKey. A weight of 0 can
    // never be hit.
    for (const KindInfo& k : kKinds) {
        const unsigned w = weight(k, v);
        if (roll < w) {
            s.kind = k.kind;
            break;
        }
        roll -= w;
    }
    // The lists indexed below are not empty because weight gave 0 otherwise, so below is not
    // called with 0 for them.
    switch (s.kind) {
        case Kind::Tap: {
            const Control& c = v.controls[dice.below(v.controls.size())];
            // Inside the control, away from its edges.
            const int w = std::max(1, c.right - c.left), h = std::max(1, c.bottom - c.top);
            // Lands in the middle half: a control from 100 to 200 has w = 100, so x is 100 + 25 +
            // 0..50, or 125 to 175. The lower bound of 1 on w and h keeps an empty or inverted
            // rectangle from giving a negative range; such a tap falls on the left or top edge.
            s.x = c.left + w / 4 + static_cast<int>(dice.below(static_cast<size_t>(w / 2 + 1)));
            s.y = c.top + h / 4 + static_cast<int>(dice.below(static_cast<size_t>(h / 2 + 1)));
            s.target = v.top + (c.text.empty() ? " (" + c.cls + ")" : " \"" + c.text + "\"");
            break;
        }
        case Kind::UnitKey: {
            constexpr std::string_view kPanel[] = {"seek-up", "seek-down", "menu"};
            // While a tool runs the range is one shorter, which drops the last entry, so "menu"
            // must stay last in kPanel.
            s.target = kPanel[dice.below(std::size(kPanel) - (v.tool_running ? 1 : 0))];
            break;
        }
        case Kind::WheelKey: {
            std::vector<std::string_view> keys;
            for (const auto& k : ce::ui::keys::kTable)
                if (is_wheel(k)) keys.push_back(k.name);
            s.target = keys[dice.below(keys.size())];
            // A preset held is stored.
            s.value = s.target.starts_with("preset") && dice.chance(20);
            break;
        }
        case Kind::ShowApp: {
            s.target = v.apps[dice.below(v.apps.size())];
            break;
        }
        case Kind::Pip:
            s.value = static_cast<int64_t>(dice.below(4));
            break;
        case Kind::Setup:
            // Setup and SafeDrive always ask for the opposite of the present state, so the step is
            // a change and not a repeat.
            s.value = !v.setup;
            break;
        case Kind::SafeDrive:
            s.value = !v.safe_drive;
            break;
        case Kind::Lang:
            s.value = kLanguages[dice.below(std::size(kLanguages))];
            break;
        case Kind::StorageInsert:
        case Kind::StoragePull: {
            std::vector<unsigned> ids;
            // Keeps the ids whose presence fits the step: those in for a pull, those out for an
            // insert. With storages_in at binary 100, id 2 can only be pulled and the others only
            // inserted.
            for (unsigned id : kWalkStorages)
                if ((((v.storages_in >> id) & 1u) != 0) == (s.kind == Kind::StoragePull))
                    ids.push_back(id);
            s.target = std::to_string(ids[dice.below(ids.size())]);
            s.value = s.kind == Kind::StoragePull && dice.chance(50);
            break;
        }
        case Kind::Call:
            s.value = dice.chance(60);
            break;
        case Kind::Tool:
            // With a tool running the target stays empty, which describe shows as "tool closed".
            if (!v.tool_running) s.target = v.tools[dice.below(v.tools.size())];
            break;
        default:
            break;
    }
    return s;
}

// The first matching entry wins, so the order of kExpected decides the reason when several fit.
// The returned text is a literal and outlives the line passed in.
std::optional<std::string_view> explained(std::string_view line, Kind kind) {
    for (const Expected& e : kExpected)
        if ((!e.kind || *e.kind == kind) && line.find(e.part) != std::string_view::npos)
            return e.why;
    return std::nullopt;
}

namespace {

// True for a stack frame that points to no known code. A frame with " in " has a function name and
// is never one of these.
bool unloaded_frame(std::string_view frame) {
    if (frame.find(" in ") != std::string_view::npos) return false;
    if (frame.find("(<unknown module>)") != std::string_view::npos) return true;
    // Takes the module from between the last "(" and the last "+0x". "(/opt/bin/clipdeck+0x12)"
    // gives the file "clipdeck", which has no dot and so counts as unloaded;
    // "(/usr/lib/libfoo.so.1+0x12)" does not. A frame of another shape counts as code, which keeps
    // its report.
    const size_t open = frame.rfind('('), plus = frame.rfind("+0x");
    if (open == std::string_view::npos || plus == std::string_view::npos || plus < open)
        return false;
    const std::string_view module = frame.substr(open + 1, plus - open - 1);
    const std::string_view file = module.substr(module.rfind('/') + 1);
    return file.starts_with("libasan.so") || file.find('.') == std::string_view::npos;
}

}  // namespace

// Returns the first error line of a report, or nothing when the report holds no finding or only
// leaks that no frame ties to code.
std::optional<std::string> sanitizer_finding(std::string_view report) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < report.size();) {
        size_t end = report.find('\n', at);
        if (end == std::string_view::npos) end = report.size();
        lines.push_back(report.substr(at, end - at));
        at = end + 1;
    }
    auto has = [](std::string_view l, std::string_view part) {
        return l.find(part) != std::string_view::npos;
    };
    std::optional<std::string_view> first;
    // The first two start true and are disproved line by line; one finding that is not a leak
    // clears leak_only, and the report then counts whatever its frames say.
    bool leak_only = true, registers_only = true, named_frame = false;
    for (std::string_view l : lines) {
        if (l.empty()) continue;
        const bool finding = has(l, "ERROR: ") || has(l, "runtime error");
        if (finding && !first) first = l;
        if (finding && !has(l, "ERROR: LeakSanitizer")) leak_only = false;
        if (!(has(l, "==Unable to get registers from thread"))) registers_only = false;
        // A frame past the first that names code: "#3 0x... in f (module+0x...)". A frame
        // without a name in a library unloaded before the exit reads "(<unknown module>)",
        // or an offset in whatever was counted to that range since: the sanitizer's own
        // library, or the program's image (a file name without a dot; the unit's programs
        // are built with their symbols, so an address truly in them has a name).
        const size_t hash = l.find_first_not_of(' ');
        // Frame #0 of a leak is the allocation function itself, so it says nothing about who
        // leaked. The test looks at the first digit only, which still lets #10 and later through.
        if (hash != std::string_view::npos && l[hash] == '#' && hash + 1 < l.size() &&
            l[hash + 1] != '0' && !unloaded_frame(l))
            named_frame = true;
    }
    if (registers_only) return std::nullopt;
    if (first && leak_only && !named_frame) return std::nullopt;
    if (!first) return std::nullopt;
    return std::string(*first);
}

// True only for a rise without a single drop, over at least four samples, by more than slack in
// total. 100, 100, 140, 180 grows with a slack of 79 but not 80; 100, 150, 149, 400 does not,
// since one drop shows that something was given back.
bool grows(std::span<const long long> samples, long long slack) {
    if (samples.size() < 4) return false;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i] < samples[i - 1]) return false;
    return samples.back() - samples.front() > slack;
}

}  // namespace exercise
