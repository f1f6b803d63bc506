#pragma once
// The media player in a whole unit started as `./headunit run` starts it: unit-launch with
// a USB stick made now (--media) opens Video through the main menu, which starts clipdeck;
// the popup screen and the window server are the unit's own. The tests work the unit from
// outside, through the main menu's control socket and unitctl, and read the programs' logs
// in the unit's runtime folder. Sound goes to the file backend.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MultimediaConfig.h"
#include "StorageLink.h"
#include "StorageMap.h"
#include "ce/runtime.h"
#include "ce/text.h"
#include "standin_process.h"
#include "system/StorageRoots.h"
#include "unit_processes.h"
#include "unit_run.h"

namespace mediaunit {

namespace fs = std::filesystem;
using launchtest::children;
using launchtest::LauncherRun;
using launchtest::reap_all;
using launchtest::Unit;
using launchtest::until;
using standin::test::read_lines;

using Clock = std::chrono::steady_clock;

// A movie with sound, 30 s by default: long enough to be playing through whatever a case does.
// `key_every`: frames between key frames (0: the encoder's own choice, 10 s at this rate);
// `picture`: the lavfi source of the picture, its duration added.
inline bool make_movie(const fs::path& file, int seconds = 30, int key_every = 0,
                       const std::string& picture = "testsrc=size=320x240:rate=25") {
    const std::string d = std::to_string(seconds);
    const std::string gop = key_every > 0 ? " -g " + std::to_string(key_every) : "";
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i " + picture +
                            ":duration=" + d + " -f lavfi -i sine=frequency=440:duration=" + d +
                            " -c:v libx264" + gop + " -pix_fmt yuv420p -c:a aac '" + file.string() +
                            "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// A stick with a tree: the movie folder holds a file that is no movie, then a real one,
// and a folder of its own; music elsewhere.
inline bool make_stick(const fs::path& stick) {
    fs::create_directories(stick / "Movies" / "Trailers");
    fs::create_directories(stick / "Music" / "Songs");
    {
        std::ofstream bad(stick / "Movies" / "a-broken.mp4", std::ios::binary);
        for (int i = 0; i < 4096; ++i) bad.put(static_cast<char>((i * 131 + 7) & 0xFF));
    }
    std::ofstream(stick / "Movies" / "Trailers" / "soon.avi") << "x";
    std::ofstream(stick / "Music" / "Songs" / "tune.mp3") << "x";
    return make_movie(stick / "Movies" / "b-pattern.mp4");
}

// The player's settings as it left them on a unit that played movies (or music) from
// `storage` last (USB 1 unless said): the start-up check resumes there (nothing to resume,
// so it plays the first file of that storage).
inline bool write_settings_last_on(DWORD storage = STORAGE_ID_USB1, bool movies = true) {
    T_MULTIMEDIA_CONFIG cfg{};
    cfg.dwSource = movies ? 1 : 0;
    cfg.byStorage[storage] = STORAGE_IN_USE;
    return SaveMultimediaConfig(cfg);
}

class MediaUnit : public ::testing::Test {
protected:
    void SetUp() override { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    void TearDown() override {
        if (run_ && run_->running()) {
            ::kill(run_->pid(), SIGTERM);
            EXPECT_EQ(run_->wait(), 0) << "the launcher did not end cleanly";
        }
        if (HasFailure() && run_) {
            std::printf("%s", run_->output().c_str());
            for (const auto& l : read_lines(run_->runtime() / "clipdeck.log"))
                std::printf("clipdeck: %s\n", l.c_str());
        }
        EXPECT_TRUE(until([] {
            reap_all();
            return children().empty();
        })) << children().size()
            << " processes left behind";
        for (pid_t p : children()) ::kill(p, SIGKILL);
        reap_all();
    }

    // Index of the first line of the player's log from `from` on holding `text`.
    std::optional<size_t> PlayerSaid(const std::string& text, size_t from = 0) const {
        auto lines = read_lines(run_->runtime() / "clipdeck.log");
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return i;
        return std::nullopt;
    }
    std::optional<size_t> WaitPlayerSaid(const std::string& text, size_t from = 0) const {
        std::optional<size_t> at;
        until([&] { return (at = PlayerSaid(text, from)).has_value(); });
        return at;
    }

    // Starts the unit playing Video (or `app`) from `stick` as USB 1, on a file system whose other
    // storages are all out (an earlier case or run may have left some in); `fresh`: with the
    // settings of a unit that played from USB 1 last, else with what the last run saved.
    // With `card`, that folder is the SD card too (--card), and a fresh start plays from the
    // card.
    void StartOn(const fs::path& stick, bool fresh = true, const fs::path& card = {},
                 const std::string& app = "video") {
        const fs::path root = ce::runtime::root_dir();
        fs::create_directories(root / "NAND Flash");
        std::error_code ec;
        for (DWORD id = 0; id < 6; ++id) {
            const fs::path at = standin::storage_root_path(id);
            if (fs::is_symlink(at, ec))
                fs::remove(at, ec);
            else
                fs::remove_all(at, ec);
        }
        // No card in unless one is given: the launcher makes the card's folder (for the
        // manual) when it is missing, and none can be made where a file stands.
        if (card.empty()) std::ofstream(standin::storage_root_path(0)) << "";
        if (fresh) {
            ASSERT_TRUE(write_settings_last_on(card.empty() ? STORAGE_ID_USB1 : STORAGE_ID_SDMMC,
                                               app == "video"));
        }
        sound_ = standin::test::scratch("sound.raw");
        fs::remove(sound_, ec);
        std::vector<std::string> args{"--root",       root.string(), "--headless", "--media",
                                      stick.string(), "--app",       app};
        if (!card.empty()) args.insert(args.end(), {"--card", card.string()});
        run_ = std::make_unique<LauncherRun>(
            args,
            std::vector<std::string>{"HEADUNIT_AUDIO=file",
                                     "HEADUNIT_AUDIO_OUT=" + sound_.string()},
            standin::test::scratch("launch.log"));
        ASSERT_TRUE(run_->up()) << run_->output();
    }
    // Ends the unit as the car's ignition does, cleanly; or as a power loss, every process
    // of it killed at once.
    void StopUnit() {
        ::kill(run_->pid(), SIGTERM);
        EXPECT_EQ(run_->wait(), 0) << "the launcher did not end cleanly";
    }
    void KillUnit() {
        ::kill(run_->pid(), SIGKILL);
        run_->wait();
        for (pid_t p : children()) ::kill(p, SIGKILL);
        EXPECT_TRUE(until([] {
            reap_all();
            return children().empty();
        }));
    }
    // Waits until the output holds `bytes` more than it holds now.
    bool SoundGrows(std::uintmax_t bytes) const {
        std::error_code ec;
        const auto from = fs::exists(sound_, ec) ? fs::file_size(sound_, ec) : 0;
        return until([&] {
            std::error_code e;
            return fs::exists(sound_, e) && fs::file_size(sound_, e) >= from + bytes;
        });
    }
    // Waits for the player's seek to second `s` (a resume goes there).
    bool WaitSoughtTo(DWORD s) const {
        const std::string said = "Seek :: " + std::to_string(s);
        return until([&] {
            for (const auto& l : read_lines(run_->runtime() / "clipdeck.log")) {
                const auto at = l.find(said);
                if (at != std::string::npos &&
                    (at + said.size() == l.size() || !std::isdigit(l[at + said.size()])))
                    return true;
            }
            return false;
        });
    }
    size_t PlayerLines() const { return read_lines(run_->runtime() / "clipdeck.log").size(); }
    // How many lines of the player's log from `from` on hold `text`.
    size_t PlayerSaidCount(const std::string& text, size_t from = 0) const {
        auto lines = read_lines(run_->runtime() / "clipdeck.log");
        size_t n = 0;
        for (size_t i = from; i < lines.size(); ++i) n += lines[i].find(text) != std::string::npos;
        return n;
    }
    // unitctl against this unit, from a shell of its own; its exit status.
    int Unitctl(const std::vector<std::string>& args) const {
        return Unit(run_->runtime()).unitctl(args);
    }
    // The player's process: the clipdeck among the launcher's descendants; 0 while none.
    pid_t PlayerPid() const {
        std::map<pid_t, pid_t> parent;
        std::map<pid_t, std::string> exe;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const pid_t up = launchtest::running_parent(e.path());
            if (up == 0) continue;
            const pid_t pid = std::atoi(e.path().filename().c_str());
            parent[pid] = up;
            exe[pid] = fs::read_symlink(e.path() / "exe", ec).filename().string();
        }
        for (const auto& [pid, name] : exe) {
            if (name != "clipdeck") continue;
            for (pid_t up = parent[pid]; up > 1; up = parent.count(up) ? parent[up] : 0)
                if (up == run_->pid()) return pid;
        }
        return 0;
    }

    std::unique_ptr<LauncherRun> run_;
    fs::path sound_;
};

// The movie's resume record on the stick, as the file holds it now.
struct Saved {
    bool whole = false;
    std::string path;
    int index = -1;
    DWORD position = 0;
};
inline Saved SavedMovieResume() {
    Saved out;
    const fs::path file = ce::runtime::root_dir() / "NAND Flash" / "Multimedia.cfg";
    std::error_code ec;
    T_MULTIMEDIA_CONFIG cfg{};
    out.whole = fs::file_size(file, ec) == MULTIMEDIA_CFG_SIZE && LoadMultimediaConfig(&cfg);
    const T_RESUME_POINT& r = cfg.resume[RESUME_USB_MOVIE];
    out.path = ce::to_utf8(r.szPath);
    out.index = r.nIndex;
    out.position = r.dwPosition;
    return out;
}

}  // namespace mediaunit
