// The job killed outright (SIGKILL, as a power cut ends it) at random points of its run:
// setting the old folders aside, copying, verifying, deleting the backups, and putting the
// old folders back after a failing pair. After every kill each destination is whole, old or
// new, or its old tree waits whole under the backup name; the next run finishes the update,
// and a next run whose list is broken gives back the tree the unit had. The job kills itself
// at a point it reaches (a report to its screen, a flush, a read of a file it checks), so
// where a kill lands does not hang on how busy the machine is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "UpdateCard.h"
#include "UpdateJob.h"
#include "ce/runtime.h"
#include "ce/storage.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

using Tree = std::map<std::string, std::string>;

using updatecard::App;
using updatecard::CrcList;
using updatecard::Put;

fs::path Root() {
    return ce::runtime::root_dir();
}

// Every file of a tree by relative path, with its contents; nullopt when it is no folder.
std::optional<Tree> Read(const fs::path& top) {
    if (!fs::is_directory(top)) return std::nullopt;
    Tree files;
    for (auto& entry : fs::recursive_directory_iterator(top)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), top).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

void Write(const fs::path& top, const Tree& tree) {
    fs::remove_all(top);
    fs::create_directories(top);
    for (auto& [name, bytes] : tree) Put(top / name, bytes);
}

Tree Files(const std::string& tag, int count, size_t size) {
    Tree t;
    for (int i = 0; i < count; ++i)
        t[(i % 2 ? "sub/" : "") + tag + std::to_string(i) + ".bin"] =
            std::string(size + i, static_cast<char>('A' + i));
    return t;
}

struct Pair {
    const char* src;
    fs::path dst;
    Tree old_tree, new_tree;
};

class UpdateKill : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Root() / "ZAL");
        fs::create_directories(Root() / "NAND Flash");
        pairs_ = {
            {"Nav", Root() / "ZAL" / "Nav", Files("old-nav", 5, 60000), Files("nav", 6, 90000)},
            {"Radio", Root() / "NAND Flash" / "Radio", Files("old-radio", 3, 30000),
             Files("radio", 4, 50000)},
        };
        Put(App() / "Upgrade.ini",
            "[Destination]\ndst1=\\ZAL\\Nav\ndst2=\\NAND Flash\\Radio\n"
            "[Source]\nsrc1=Nav\nsrc2=Radio\n");
        for (auto& p : pairs_) Write(App() / p.src, p.new_tree);
    }

    // The unit before an update: the old trees and nothing left over.
    void Fresh() {
        for (auto& p : pairs_) {
            Write(p.dst, p.old_tree);
            fs::remove_all(fs::path(p.dst.string() + ".sysrefresh-old"));
            fs::remove_all(fs::path(p.dst.string() + ".sysrefresh-del"));
        }
    }
    // The second pair's list fails its first entry when `broken`.
    void Lists(bool broken) {
        Put(App() / "Nav.crc", CrcList(pairs_[0].new_tree, false));
        Put(App() / "Radio.crc", CrcList(pairs_[1].new_tree, broken));
    }

    static int Job() {
        CQuietUpdateScreen screen;
        T_UPDATE_JOB job{};
        job.screen = &screen;
        UpdateProc(job);
        return job.success;
    }

    // The points a job reaches, counted; at point `kill_at` (from 0) the process ends as a
    // power cut would end it.
    class PointScreen : public IUpdateScreen {
    public:
        explicit PointScreen(long kill_at) : kill_at_(kill_at) {
            ce::storage::set_flush_hook([this](const fs::path&, bool) { Point(); });
            ce::storage::set_read_hook([this](const fs::path&, BYTE*, DWORD) { Point(); });
        }
        ~PointScreen() override {
            ce::storage::set_flush_hook({});
            ce::storage::set_read_hook({});
        }
        void SetTextColor(COLORREF) override { Point(); }
        void SetText(LPCWSTR) override { Point(); }
        void ShowNotFound() override { Point(); }
        void ShowUnreadable() override { Point(); }
        void DispatchWaiting() override { Point(); }
        void Close() override { Point(); }
        long points() const { return points_; }

    private:
        void Point() {
            if (points_++ == kill_at_) ::kill(::getpid(), SIGKILL);
        }
        long kill_at_;
        long points_ = 0;
    };
    // The points of a whole job, run here.
    static long Points() {
        PointScreen screen(-1);
        T_UPDATE_JOB job{};
        job.screen = &screen;
        UpdateProc(job);
        return screen.points();
    }
    // The job in a child process that ends at point `at`; true when it was killed there.
    static bool KilledJob(long at) {
        pid_t pid = fork();
        if (pid == 0) {
            PointScreen screen(at);
            T_UPDATE_JOB job{};
            job.screen = &screen;
            UpdateProc(job);
            _exit(3);  // the job ended before its point
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // What the unit holds for a pair after the interrupted job's recovery: the backup
    // when one waits, else the destination.
    static std::optional<Tree> Held(const Pair& p) {
        auto backup = Read(fs::path(p.dst.string() + ".sysrefresh-old"));
        return backup ? backup : Read(p.dst);
    }

    // After a kill every destination is its whole old tree or its whole new one, or the old
    // one waits whole under its backup name.
    void ExpectWhole() const {
        for (const Pair& p : pairs_) {
            auto dst = Read(p.dst);
            auto backup = Read(fs::path(p.dst.string() + ".sysrefresh-old"));
            bool whole =
                (dst == p.old_tree && !backup) || dst == p.new_tree || backup == p.old_tree;
            EXPECT_TRUE(whole) << p.dst;
        }
    }

    std::vector<Pair> pairs_;
};

TEST_F(UpdateKill, AKillAnywhereLeavesWholeTreesAndTheNextRunFinishesOrGivesThemBack) {
    Fresh();
    Lists(false);
    const long good = Points();
    Fresh();
    Lists(true);
    const long failing = Points();
    ASSERT_GT(good, 20);
    ASSERT_GT(failing, 20);

    std::mt19937 random(20261219);
    int killed = 0;
    const int runs = 100;
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        const bool broken = i % 2 == 1;  // every other kill falls into a failing job
        Fresh();
        Lists(broken);
        killed += KilledJob(
            std::uniform_int_distribution<long>(0, (broken ? failing : good) - 1)(random));

        ExpectWhole();

        if (i % 4 == 3) {
            // A rerun whose list is broken gives back what the unit held.
            std::vector<std::optional<Tree>> held;
            for (const Pair& p : pairs_) held.push_back(Held(p));
            Lists(true);
            EXPECT_EQ(Job(), 0);
            for (size_t k = 0; k < pairs_.size(); ++k) EXPECT_EQ(Read(pairs_[k].dst), held[k]);
        }
        Lists(false);
        EXPECT_EQ(Job(), 1);
        for (const Pair& p : pairs_) {
            EXPECT_EQ(Read(p.dst), p.new_tree) << p.dst;
            EXPECT_FALSE(fs::exists(p.dst.string() + ".sysrefresh-old"));
            EXPECT_FALSE(fs::exists(p.dst.string() + ".sysrefresh-del"));
        }
    }
    EXPECT_EQ(killed, runs) << "every kill lands inside its job";
}

// The whole program killed (its window, its worker, its posted reports), then started again:
// each kill leaves whole trees and the next run ends the update with code 0. The update
// launcher's window is there, so a finished job closes the updater.
class ProgramKill : public UpdateKill {
protected:
    void SetUp() override {
        UpdateKill::SetUp();
        launcher_ = updatecard::LauncherWindow();
        ASSERT_NE(launcher_, nullptr);
    }
    void TearDown() override {
        if (launcher_) DestroyWindow(launcher_);
        UpdateKill::TearDown();
    }

    static pid_t Start() {
        char* argv[] = {const_cast<char*>(SYSREFRESH_EXE), nullptr};
        pid_t pid = -1;
        return posix_spawn(&pid, SYSREFRESH_EXE, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
    }
    // The exit code of a run to its end, -1 when it did not end within a minute.
    static int RunToEnd() {
        pid_t pid = Start();
        for (int i = 0; i < 6000; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }

    HWND launcher_ = nullptr;
};

TEST_F(ProgramKill, AKilledUpdaterLeavesWholeTreesAndItsRerunFinishes) {
    Fresh();
    Lists(false);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunToEnd(), 0);
    const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    std::mt19937 random(1219);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i));
        Fresh();
        pid_t pid = Start();
        ASSERT_GT(pid, 0);
        // The job starts a second after the window: the kills fall into the job.
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::uniform_int_distribution<long>(std::min<long>(1000, span), span)(random)));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ExpectWhole();
        EXPECT_EQ(RunToEnd(), 0);
        for (const Pair& p : pairs_) EXPECT_EQ(Read(p.dst), p.new_tree) << p.dst;
    }
}

}  // namespace
