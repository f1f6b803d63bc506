// The media player's listing, its peers and the platform's floor, on the same trees in one
// run: a folder of 10,000 MP3 files listed (peer: `ls -f`), one of 100,000 listed again as
// kept (peer: `ls -f` of it; and its time against the 10,000's, which a listing linear in
// the folder's size keeps near 10), and the first MP3 of a tree of
// 5,000 folders and 40,000 files found depth-first, the only one being the last file
// (peers: `find -iname '*.mp3' -print -quit`, and the same `find` over the whole tree,
// which opens every folder as the player must). The floor is the platform's find-file walk
// that a listing reads through: the walk asked for names, kinds and the hidden bit, as the
// player asks, with FindNextFileW on the unit's paths. The player's own side, its folder
// listing (ListFolder) and its search for the first playable file (FindFirstMedia), is
// measured each also as a first listing: with the folder orders the platform keeps from
// earlier listings forgotten before every round.
// The trees are left to settle first, as on a stick plugged in (a folder changed in the
// last seconds has its order read again each time).

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "ce/storage.h"
#include "FolderList.h"
#include "ce/text.h"
#include "media_tree.h"
#include "run_quiet.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFlatFiles = 10000;
constexpr int kLargeFiles = 100000;
// The one MP3 of the tree (make_tree's last file), as the unit names it.
constexpr std::u16string_view kLastMp3 = u"\\MUL_USB\\Tree\\A49\\B98\\last.mp3";
fs::path g_flat, g_large, g_tree;

bool is_mp3(const WCHAR* name) {
    std::u16string n(name);
    return n.size() > 4 && ce::equal_no_case(n.substr(n.size() - 4), u".mp3");
}

// The entries of a folder through the platform, "." and ".." left out.
int platform_list(const std::u16string& folder, std::vector<WIN32_FIND_DATAW>* out) {
    WIN32_FIND_DATAW d{};
    HANDLE h =
        ce::storage::find_first_file((folder + u"\\*.*").c_str(), &d, ce::storage::kFindHidden);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        std::u16string name(d.cFileName);
        if (name == u"." || name == u"..") continue;
        ++n;
        if (out) out->push_back(d);
    } while (FindNextFileW(h, &d));
    FindClose(h);
    return n;
}

// Depth-first through the platform, a folder's files before its sub-folders: the path of
// the first MP3, empty when there is none.
std::u16string platform_first_mp3(const std::u16string& folder) {
    std::vector<WIN32_FIND_DATAW> entries;
    platform_list(folder, &entries);
    for (const auto& e : entries)
        if (!(e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && is_mp3(e.cFileName))
            return folder + u"\\" + e.cFileName;
    for (const auto& e : entries) {
        if (!(e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        std::u16string found = platform_first_mp3(folder + u"\\" + e.cFileName);
        if (!found.empty()) return found;
    }
    return {};
}

void LsFlatFolder(benchmark::State& state) {
    for (auto _ : state)
        if (run_quiet({"ls", "-f", g_flat.string()}) != 0) state.SkipWithError("ls failed");
}
BENCHMARK(LsFlatFolder)->Unit(benchmark::kMillisecond);

void LsLargeFolder(benchmark::State& state) {
    for (auto _ : state)
        if (run_quiet({"ls", "-f", g_large.string()}) != 0) state.SkipWithError("ls failed");
}
BENCHMARK(LsLargeFolder)->Unit(benchmark::kMillisecond);

void PlatformFloorListFlatFolder(benchmark::State& state) {
    for (auto _ : state)
        if (platform_list(u"\\MUL_USB\\Flat", nullptr) != kFlatFiles)
            state.SkipWithError("the platform did not list the folder");
}
BENCHMARK(PlatformFloorListFlatFolder)->Unit(benchmark::kMillisecond);

void FindFirstMp3InTree(benchmark::State& state) {
    for (auto _ : state)
        if (run_quiet({"find", g_tree.string(), "-iname", "*.mp3", "-print", "-quit"}) != 0)
            state.SkipWithError("find failed");
}
BENCHMARK(FindFirstMp3InTree)->Unit(benchmark::kMillisecond);

// find stops at its first match in the directories' hash order, having opened only part of
// the tree; the player looks in creation order, where the one MP3 is last, and so opens
// every folder. This peer opens every folder too.
void FindEveryMp3InTree(benchmark::State& state) {
    for (auto _ : state)
        if (run_quiet({"find", g_tree.string(), "-iname", "*.mp3", "-print"}) != 0)
            state.SkipWithError("find failed");
}
BENCHMARK(FindEveryMp3InTree)->Unit(benchmark::kMillisecond);

void PlatformFloorFirstMp3InTree(benchmark::State& state) {
    for (auto _ : state)
        if (platform_first_mp3(u"\\MUL_USB\\Tree") != kLastMp3)
            state.SkipWithError("the platform's walk did not find the one MP3");
}
BENCHMARK(PlatformFloorFirstMp3InTree)->Unit(benchmark::kMillisecond);

void ClipdeckListFlatFolder(benchmark::State& state) {
    for (auto _ : state) {
        T_FOLDER_LISTING listing = ListFolder(u"\\MUL_USB\\Flat", LIST_SOURCE_MUSIC);
        if (!listing.ok || listing.fileCount != kFlatFiles)
            state.SkipWithError("the player did not list the folder");
    }
}
BENCHMARK(ClipdeckListFlatFolder)->Unit(benchmark::kMillisecond);

void ClipdeckListFlatFolderFirst(benchmark::State& state) {
    for (auto _ : state) {
        ce::storage::forget_listed_folders();
        T_FOLDER_LISTING listing = ListFolder(u"\\MUL_USB\\Flat", LIST_SOURCE_MUSIC);
        if (!listing.ok || listing.fileCount != kFlatFiles)
            state.SkipWithError("the player did not list the folder");
    }
}
BENCHMARK(ClipdeckListFlatFolderFirst)->Unit(benchmark::kMillisecond);

// Listed once before the round, so that the round's listings are all kept.
void ClipdeckListLargeFolder(benchmark::State& state) {
    ListFolder(u"\\MUL_USB\\Large", LIST_SOURCE_MUSIC);
    for (auto _ : state) {
        T_FOLDER_LISTING listing = ListFolder(u"\\MUL_USB\\Large", LIST_SOURCE_MUSIC);
        if (!listing.ok || listing.fileCount != kLargeFiles)
            state.SkipWithError("the player did not list the folder");
    }
}
BENCHMARK(ClipdeckListLargeFolder)->Unit(benchmark::kMillisecond);

void ClipdeckFirstMp3InTree(benchmark::State& state) {
    for (auto _ : state) {
        auto found = FindFirstMedia(u"\\MUL_USB\\Tree", LIST_SOURCE_MUSIC);
        if (!found || !ce::equal_no_case(found->file, kLastMp3))
            state.SkipWithError("the player's search did not find the one MP3");
    }
}
BENCHMARK(ClipdeckFirstMp3InTree)->Unit(benchmark::kMillisecond);

void ClipdeckFirstMp3InTreeFirst(benchmark::State& state) {
    for (auto _ : state) {
        ce::storage::forget_listed_folders();
        auto found = FindFirstMedia(u"\\MUL_USB\\Tree", LIST_SOURCE_MUSIC);
        if (!found || !ce::equal_no_case(found->file, kLastMp3))
            state.SkipWithError("the player's search did not find the one MP3");
    }
}
BENCHMARK(ClipdeckFirstMp3InTreeFirst)->Unit(benchmark::kMillisecond);

// "name: A / B r" for each pair the run measured.
int print_ratios(bench::Run& run) {
    const struct {
        const char* what;
        const char* mine;
        const char* peer;
    } ratios[] = {
        {"listing 10,000 files: clipdeck / ls -f", "ClipdeckListFlatFolder", "LsFlatFolder"},
        {"listing 10,000 files, first listing: clipdeck / ls -f", "ClipdeckListFlatFolderFirst",
         "LsFlatFolder"},
        {"listing 10,000 files: platform floor / ls -f", "PlatformFloorListFlatFolder",
         "LsFlatFolder"},
        {"listing 100,000 files: clipdeck / ls -f", "ClipdeckListLargeFolder", "LsLargeFolder"},
        {"listing 100,000 files / listing 10,000 files, clipdeck (10 when linear)",
         "ClipdeckListLargeFolder", "ClipdeckListFlatFolder"},
        {"first MP3 of 40,000 files in 5,000 folders: clipdeck / find", "ClipdeckFirstMp3InTree",
         "FindFirstMp3InTree"},
        {"first MP3 of 40,000 files in 5,000 folders, first listing: clipdeck / find",
         "ClipdeckFirstMp3InTreeFirst", "FindFirstMp3InTree"},
        {"first MP3 of 40,000 files in 5,000 folders: platform floor / find",
         "PlatformFloorFirstMp3InTree", "FindFirstMp3InTree"},
        {"first MP3 of 40,000 files in 5,000 folders: clipdeck / find over the whole tree",
         "ClipdeckFirstMp3InTree", "FindEveryMp3InTree"},
        {"first MP3 of 40,000 files in 5,000 folders, first listing: clipdeck / find over the "
         "whole tree",
         "ClipdeckFirstMp3InTreeFirst", "FindEveryMp3InTree"},
    };
    for (const auto& r : ratios)
        if (double x = run.ratio(r.mine, r.peer); x > 0) std::cout << r.what << " " << x << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto prepare = [](bench::Run& run) {
        g_flat = run.root() / "MUL_USB" / "Flat";
        g_large = run.root() / "MUL_USB" / "Large";
        g_tree = run.root() / "MUL_USB" / "Tree";
        bench_media::make_flat_folder(g_flat, kFlatFiles);
        bench_media::make_flat_folder(g_large, kLargeFiles);
        bench_media::make_tree(g_tree);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        return 0;
    };
    return bench::bench_main(argc, argv, {.prepare = prepare, .report = print_ratios});
}
