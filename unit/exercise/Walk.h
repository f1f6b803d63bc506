#pragma once
// The exerciser's walk without a unit: the kinds of step and their weights, the seeded
// choice of each step from what the unit shows, the invariants' names, the log lines a
// step explains and the trend of a sampled figure. The driver (main.cpp) does the steps and
// the checks; everything here is plain data, so a seed and a step number give the same step
// again for the same view of the unit.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace exercise {

enum class Kind {
    Tap,            // a visible control of the top window
    UnitKey,        // a front-panel key (menu, seek)
    WheelKey,       // a steering-wheel key
    ShowApp,        // the main menu shows an application
    Home,           // the main menu's home screen
    Pip,            // picture-in-picture mode
    Setup,          // the application's setup on or off
    SafeDrive,      // safe-drive mode on or off
    Sleep,          // sleep and wake
    Lang,           // the display language
    StorageInsert,  // a storage put in
    StoragePull,    // a storage pulled out, its reads failing first or not
    Call,           // an incoming call, answered or not
    RemoteHangup,   // the remote ends the call
    PhoneBook,      // the paired phone's book downloaded
    Tool,           // a GPS or factory tool started, and closed at a later step
    Ignition,       // ignition off and a new start on the same root
};

struct KindInfo {
    Kind kind;
    std::string_view name;  // as the report names it
    unsigned weight;        // relative; 0 leaves it out
};
std::span<const KindInfo> kinds();
std::string_view name_of(Kind kind);

// The invariants checked after every step, by the names a fault is reported under.
namespace invariant {
inline constexpr std::string_view kResponsive = "responsive";  // answers a send within 1 s
inline constexpr std::string_view kAlive = "alive";            // none ended unasked
inline constexpr std::string_view kTopWindow = "top-window";   // the window the step brings
inline constexpr std::string_view kScreenChanges = "screen-changes";
inline constexpr std::string_view kClockMoves = "clock-moves";
inline constexpr std::string_view kPersistent = "persistent";  // state kept over a restart
inline constexpr std::string_view kLogErrors = "log-errors";   // no unexplained ERROR line
inline constexpr std::string_view kResources = "resources";    // memory, threads, fds flat
inline constexpr std::string_view kSanitizer = "sanitizer";    // no sanitizer report
}  // namespace invariant

// The applications the main menu shows by name, and the tools the walk may start.
inline constexpr std::string_view kApps[] = {"radio", "music", "video", "bluetooth", "viewer"};
inline constexpr std::string_view kTools[] = {"fixreader", "tapcheck", "ramprobe",
                                              "wheelkeys", "drillbot", "zonepick"};

// A deterministic source of draws for one step: the same seed and step give the same draws
// whatever earlier steps drew.
class Dice {
public:
    Dice(uint64_t seed, uint64_t step);
    uint64_t next();
    // 0 .. n-1 (n > 0).
    size_t below(size_t n);
    bool chance(unsigned percent) { return below(100) < percent; }

private:
    uint64_t state_;
};

// A control of the top window, as the window server lists it.
struct Control {
    std::string cls, text;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// What the walk knows of the unit when it chooses a step.
struct View {
    std::string top;                 // title of the top visible window
    std::vector<Control> controls;   // its visible, enabled controls
    std::vector<std::string> apps;   // the applications it may show (--programs)
    std::vector<std::string> tools;  // the tools it may start (--programs)
    bool tool_running = false;
    bool call = false;          // a call rings or runs
    bool phone_linked = false;  // the phone has a link to the paired phone: calls come
    bool asleep = false;
    bool safe_drive = false;
    bool setup = false;
    unsigned storages_in = 0;  // a bit per storage id
    bool restarts = true;      // ignition cycles allowed
};

struct Step {
    unsigned number = 0;
    Kind kind = Kind::Tap;
    std::string target;  // the application, key, tool, window or storage
    int x = 0, y = 0;    // a tap's point
    int64_t value = 0;   // a mode, a language id, a flag (answered, failing reads, long press)
    // What the report shows: "tap 412,300 on ZAL_RADIO", "show music", ...
    std::string describe() const;
};

// The storages the walk puts in and pulls out: the multi card, USB 1 (the stick of each
// start) and USB 2; the SD card stays, it holds the manual.
inline constexpr unsigned kWalkStorages[] = {1, 2, 3};

// The step `number` of the walk of `seed` for this view. Leans towards the controls of the
// top window: a tap is likelier while it has some.
Step choose(uint64_t seed, unsigned number, const View& view);

// A line of a program's log or the terminal with an ERROR in it that the step explains
// (a pulled storage, a call the remote ended, a restart): its reason, else empty.
std::optional<std::string_view> explained(std::string_view line, Kind kind);

// A growth trend of samples taken a minute apart: each at least the one before, and the last
// above the first by more than `slack`. Needs four samples or more.
// What a sanitizer's report file says, when it is a finding: its first ERROR or runtime
// error line. None for the notes that find nothing in the unit's code (a leak traced only
// through libraries unloaded before the exit, a thread the leak check could not stop).
std::optional<std::string> sanitizer_finding(std::string_view report);

bool grows(std::span<const long long> samples, long long slack);

}  // namespace exercise
