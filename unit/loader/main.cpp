// loader: the disc loader's stand-in (window ZAL_LOADER, or GUI_Main with --title). It makes
// the loader's record "LoaderInfoFileMappingObject" (516 bytes, the state at offset 4) and
// keeps a disc that the interface manager's keys drive: eject takes it out (state 1) and it
// comes back after --reload-ms (state 4), playing; stop, play, next and previous move its
// play status and progress, which it reports to the interface manager (UM_AUTOTEST_CMD 128
// with 1 playing or 0 stopped, 129 with the progress, a second of play a step). The test
// mode, UM_LOADER_KEY and UM_LOADER_REGION_SET are logged. Control: insert, eject, state N.
#include <charconv>
#include <cstring>
#include <string>

#include "Standin.h"
#include "ce/handles.h"
#include "ce/json.h"
#include "ce/mapping.h"
#include "ce/text.h"
#include "ce/usage.h"
#include "ce/winuser.h"
#include "system/FactoryTools.h"
#include "system/UnitProtocol.h"

namespace {

constexpr UINT_PTR kPlayTimer = 1;  // a second of play
constexpr UINT_PTR kReloadTimer = 2;

// The disc state lives in the shared record, where other processes can read it. Play status and
// progress are kept only here and leave as posted reports.
class Loader : public standin::Standin {
public:
    Loader(std::u16string title, bool disc, UINT reload_ms)
        : Standin({"Loader", "loader", std::move(title), u"LoaderStandin", 0, 0, RECT{0, 0, 1, 1}}),
          disc_(disc),
          reload_ms_(reload_ms) {}

protected:
    bool on_create() override {
        // INVALID_HANDLE_VALUE backs the mapping with the paging file instead of a disk file.
        // Other processes open it by its name.
        map_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(T_LOADER_INFO), kLoaderInfoMapping);
        // A length of 0 maps the whole record. This must come before set_state, which writes
        // through record_ without checking it.
        record_ = map_ ? static_cast<T_LOADER_INFO*>(MapViewOfFile(map_, FILE_MAP_WRITE, 0, 0, 0))
                       : nullptr;
        if (!record_) return false;
        set_state(disc_ ? LOADER_LOADED : LOADER_NO_DISC);
        // This timer also ticks while playback is stopped, and on_message then ignores it. The
        // first progress after a play can therefore come in less than a second.
        SetTimer(hwnd(), kPlayTimer, 1000, nullptr);
        return true;
    }
    void on_destroy() override {
        if (record_) UnmapViewOfFile(record_);
        if (map_) CloseHandle(map_);
    }
    bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg == WM_TIMER && wParam == kPlayTimer) {
            // Stop does not reset the count: stopped at 12, the next play reports 13. After a
            // track change, which reports 0, the first tick reports 1.
            if (playing_) report(AUTOTEST_PLAY_PROGRESS, ++progress_);
        } else if (msg == WM_TIMER && wParam == kReloadTimer) {
            // A window timer repeats until it is killed, so without this the disc would be loaded
            // again every reload_ms_.
            KillTimer(hwnd(), kReloadTimer);
            set_state(LOADER_LOADED);
            play(true);
        } else if (msg == UM_AUTOTEST_CMD && wParam == AUTOTEST_KEY) {
            // The key code is the upper half of lParam: 0x00050001 gives 5. The cast to an
            // unsigned type comes first so that the shift brings in zeros.
            key(static_cast<WPARAM>(lParam) >> 16);
        } else {
            return false;  // logged, nothing more
        }
        *result = 0;
        return true;
    }
    std::string on_command(const standin::Command& cmd) override {
        switch (cmd.verb) {
            case standin::Verb::Insert:
                // Unlike the return after an eject, an insert changes only the state and does not
                // start play.
                set_state(LOADER_LOADED);
                return "ok";
            case standin::Verb::Eject:
                // The command ejects in whatever state the record is, while the eject key works
                // only on a loaded disc.
                eject();
                return "ok";
            case standin::Verb::State:
                // N goes into the record as given, with no report and no timer, so a test can set
                // states that the keys do not lead to.
                set_state(static_cast<DWORD>(cmd.wparam));
                return "ok";
            default:
                return "error unknown command";
        }
    }

private:
    void set_state(DWORD state) {
        record_->dwState = state;
        log().line(ce::JsonObject().add("event", "state").add("state", state).str());
    }
    // The manager's window is looked up for each report, so it may start later than the loader or
    // restart. The old title wins if both exist. With neither, the report is dropped.
    void report(WPARAM what, long value) {
        HWND h = FindWindowW(nullptr, ZAL_INTMGR_OLD);
        if (!h) h = FindWindowW(nullptr, ZAL_INTMGR);
        if (h) post(h, UM_AUTOTEST_CMD, what, value);
    }
    void play(bool on) {
        playing_ = on;
        report(AUTOTEST_PLAY_STATUS, on ? 1 : 0);
    }
    // The stop is reported before the state changes. Setting the timer again under the same id
    // replaces it, so a second eject starts the wait afresh.
    void eject() {
        play(false);
        set_state(LOADER_EJECTED);
        SetTimer(hwnd(), kReloadTimer, reload_ms_, nullptr);
    }
    void key(WPARAM code) {
        // Without a loaded disc only eject gets past this line, and its own case then checks the
        // state again, so no key has an effect until the disc is back.
        if (record_->dwState != LOADER_LOADED && code != SWC_KEY_EJECT) return;
        switch (code) {
            case SWC_KEY_EJECT:
                if (record_->dwState == LOADER_LOADED) eject();
                break;
            case SWC_KEY_STOP:
                play(false);
                break;
            case SWC_KEY_PLAY:
                play(true);
                break;
            case SWC_KEY_NEXT_TRACK:
            case SWC_KEY_PREV_TRACK:
                progress_ = 0;  // a new track plays from its start
                report(AUTOTEST_PLAY_PROGRESS, progress_);
                play(true);
                break;
            default:
                break;
        }
    }

    bool disc_;
    UINT reload_ms_;
    HANDLE map_ = nullptr;
    T_LOADER_INFO* record_ = nullptr;
    bool playing_ = false;
    long progress_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    static constexpr char kUsage[] =
        "usage: loader [--title TITLE] [--no-disc] [--reload-ms N] [--log FILE]"
        " [--control [stdin|socket|both]]\n"
        "control: insert | eject | state N, and the common commands\n";
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    standin::CommonOptions common;
    std::vector<std::string> rest;
    std::string error;
    bool parsed = standin::parse_common_options(argc, argv, common, rest, error);
    std::u16string title = ZAL_LOADER;
    bool disc = true;
    UINT reload_ms = 3000;
    // An option with a value takes two entries. As the last word, without its value, it falls
    // through to the unknown option error.
    for (size_t i = 0; parsed && i < rest.size(); ++i) {
        if (rest[i] == "--title" && i + 1 < rest.size()) {
            title = ce::from_utf8(rest[++i]);
        } else if (rest[i] == "--no-disc") {
            disc = false;
        } else if (rest[i] == "--reload-ms" && i + 1 < rest.size()) {
            const std::string& v = rest[++i];
            // The whole text must be an unsigned number: "300" passes, while "12x" stops before
            // its end and "-1" or an empty text does not parse. The upper limit is ten minutes.
            auto r = std::from_chars(v.data(), v.data() + v.size(), reload_ms);
            if (r.ec != std::errc{} || r.ptr != v.data() + v.size() || reload_ms > 600000) {
                error = "--reload-ms takes 0 to 600000";
                parsed = false;
            }
        } else {
            error = "unknown option " + rest[i];
            parsed = false;
        }
    }
    if (!parsed) return ce::usage::refuse("loader", error, kUsage);
    Loader loader(title, disc, reload_ms);
    return loader.run(common);
}
