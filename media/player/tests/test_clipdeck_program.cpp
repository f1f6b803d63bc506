// The player started as a process of its own: this test process holds the window server
// and a stand-in "ZAL_MAINMENU" that records what reaches it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MultimediaConfig.h"
#include "ce/gdi_image.h"
#include "ce/kernel.h"
#include "ce/peer_windows.h"
#include "ce/process.h"
#include "ce/runtime.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

// A path on the emulated device, not the host. SetUp registers it against the built program
// HU_CLIPDECK_PROGRAM, and Start passes the same string to CreateProcessW, so the two uses have to
// match.
constexpr const char16_t* kPlayerPath = u"\\ZAL\\System\\Clipdeck.exe";

// Returns true once `done` holds and false when the time runs out. A predicate that stays false
// turns it into a timed wait during which this process still handles messages; several tests use
// it that way and ignore the result.
bool PumpUntil(const std::function<bool()>& done, int seconds = 10) {
    return ce::testing::pump_until(done, std::chrono::seconds(seconds));
}

// Reads at most 65536 bytes. A failed load gives an empty vector, so check the size, or know that
// the file exists, before indexing into the result.
std::vector<uint8_t> Cfg() {
    auto b = ce::storage::load_file(MULTIMEDIA_CFG_PATH, 1 << 16);
    return b ? *b : std::vector<uint8_t>{};
}

// The player's images as the build draws them, when it has drawn them; without them the
// screens still work, drawn without pictures. CLIPDECK_IMG_DIR names another folder.
void InstallSkins() {
    namespace fs = std::filesystem;
    // The variable wins over the built-in folder even when it names a folder that doesn't exist.
    // The "multi" folder decides whether anything is copied; "PUBLIC" may be missing. The
    // recursive copy does not overwrite, so fs::copy throws if a target file is already there.
    const char* env = std::getenv("CLIPDECK_IMG_DIR");
    const fs::path from = env ? fs::path(env) : fs::path(HU_SKIN_IMG_ROOT);
    if (!fs::exists(from / "multi")) return;
    const fs::path to = ce::runtime::root_dir() / "ZAL" / "System" / "IMG_0";
    fs::create_directories(to);
    for (const char* folder : {"PUBLIC", "multi"})
        if (fs::exists(from / folder))
            fs::copy(from / folder, to / folder, fs::copy_options::recursive);
}

// Each test prepares storage and settings first, then calls Start, waits for the player's reports
// in the `heard` record, and drives the player by posting messages to its window. Files and
// environment variables have to be in place before Start, because the player is a separate
// process.
class ClipdeckProgram : public ::testing::Test {
protected:
    void SetUp() override {
        InstallSkins();
        ce::kernel::register_program(kPlayerPath, HU_CLIPDECK_PROGRAM);
        // The window has to exist before a player starts, or its first reports would have no
        // receiver. The record is cleared last, so that Seen counts nothing from before the test
        // body.
        m_hMainMenu = ce::testing::make_peer_window(ZAL_MAINMENU);
        ASSERT_NE(m_hMainMenu, nullptr);
        ce::testing::heard().clear();
    }
    // Also runs after a failed ASSERT, when a player may still be alive. A zero timeout merely
    // polls the process; a live one is asked to close and given five seconds before it is
    // terminated, so that it doesn't carry over into the next test.
    void TearDown() override {
        for (auto& pi : m_started) {
            if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
                if (HWND h = FindWindowW(nullptr, ZAL_MULTIMEDIA))
                    PostMessageW(h, UM_APP_CLOSE_REQ, 0, 0);
                if (!PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; },
                               5))
                    TerminateProcess(pi.hProcess, 1);
            }
            CloseHandle(pi.hProcess);
            CloseHandle(pi.hThread);
        }
    }
    // Takes `args` by value because CreateProcessW wants a writable command line. The fixture owns
    // the returned handles: tests wait on their copy, and TearDown closes them. EXPECT is used
    // since ASSERT cannot appear in a function that returns a value.
    PROCESS_INFORMATION Start(std::u16string args) {
        PROCESS_INFORMATION pi{};
        EXPECT_TRUE(CreateProcessW(kPlayerPath, args.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, nullptr, &pi));
        m_started.push_back(pi);
        return pi;
    }
    // Matches all three values exactly and counts everything since the record was last cleared, so
    // an earlier identical message also satisfies it.
    bool Seen(UINT msg, WPARAM wp, LPARAM lp) const {
        return ce::testing::heard_count(msg, wp, lp) > 0;
    }
    // Writes the screen to $CLIPDECK_SHOT_DIR/<name>.png when that is set, to look at.
    void Keep(const char* name) {
        if (const char* dir = std::getenv("CLIPDECK_SHOT_DIR")) {
            EXPECT_TRUE(
                ce::ui::control::shot(std::filesystem::path(dir) / (std::string(name) + ".png")));
        }
    }
    HWND m_hMainMenu = nullptr;
    std::vector<PROCESS_INFORMATION> m_started;
};

TEST_F(ClipdeckProgram, StartModePatchesTheFileAndASecondStartHandsOver) {
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    std::vector<uint8_t> block(MULTIMEDIA_CFG_SIZE, 0);
    // A marker in the reserved bytes. It shows that both the patch at start and the full save at
    // close carry over bytes they don't use, where a rebuilt block would hold zero here.
    block[2130] = 0x5A;
    ASSERT_TRUE(ce::storage::save_file_atomic(MULTIMEDIA_CFG_PATH, block));
    CreateDirectoryW(u"\\MUL_USB", nullptr);
    CreateDirectoryW(u"\\MUL_USB\\Songs", nullptr);
    for (LPCWSTR name : {u"\\MUL_USB\\Songs\\one.mp3", u"\\MUL_USB\\Songs\\two.mp3"}) {
        // Created and closed at once, these are empty files with an audio extension. There is no
        // movie on the storage, and the report awaited below is the music one although the start
        // asks for /V.
        HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(h);
    }

    PROCESS_INFORMATION first = Start(u"/V");
    ASSERT_TRUE(PumpUntil([&] { return Seen(UM_APP_ACTIVE_REPORT, 0, APP_ID_MUSIC); }));
    std::vector<uint8_t> after = Cfg();
    // Fatal on a short or unreadable file, since the next lines index up to byte 2130. Byte 8 went
    // in as 0, so reading 1 shows that the /V start wrote it.
    ASSERT_GE(after.size(), MULTIMEDIA_CFG_SIZE);
    EXPECT_EQ(after[8], 1);
    EXPECT_EQ(after[2130], 0x5A);
    HWND hPlayer = FindWindowW(nullptr, ZAL_MULTIMEDIA);
    ASSERT_NE(hPlayer, nullptr);
    EXPECT_TRUE(IsWindowVisible(hPlayer));

    // A second start with another mode touches nothing, asks the first to show itself
    // (UM_SHOWWINDOW 1, 100) and ends.
    PostMessageW(hPlayer, UM_SHOWWINDOW, 0, 0);
    // The window must be seen hidden first; otherwise the visibility check after the second start
    // would pass without any handover.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(hPlayer); }));
    PROCESS_INFORMATION second = Start(u"/A");
    ASSERT_TRUE(
        PumpUntil([&] { return WaitForSingleObject(second.hProcess, 0) == WAIT_OBJECT_0; }));
    // Still the value from /V: the second start, with /A, ended without patching the file.
    EXPECT_EQ(Cfg()[8], 1);
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(hPlayer) != FALSE; }));

    // The first storage check finds USB 1 and plays its first movie: none, so the popup.
    PumpUntil([] { return false; }, 2);
    Keep("startup");
    // The file list of the storage.
    PostMessageW(hPlayer, UM_LIST_TOGGLE, 0, 0);
    PumpUntil([] { return false; }, 1);
    Keep("list");

    PostMessageW(hPlayer, UM_APP_CLOSE_REQ, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(first.hProcess, 0) == WAIT_OBJECT_0; }));
    EXPECT_TRUE(Seen(UM_APP_CLOSE_REPORT, 0, APP_ID_MUSIC));
    // The close saved the state atomically; the reserved bytes stay.
    after = Cfg();
    ASSERT_EQ(after.size(), MULTIMEDIA_CFG_SIZE);
    EXPECT_EQ(after[2130], 0x5A);
}

}  // namespace

namespace {

// An ID3v2.3 text frame in UTF-16 with its byte-order mark.
void PutTextFrame(std::vector<uint8_t>& tag, const char* id, std::u16string_view text) {
    // Counts the encoding byte, the two-byte mark and two bytes per UTF-16 unit, but not the
    // ten-byte frame header. Five Hangul syllables give 1 + 2 + 10 = 13, written big-endian as 00
    // 00 00 0D.
    const uint32_t size = 1 + 2 + 2 * static_cast<uint32_t>(text.size());
    tag.insert(tag.end(), id, id + 4);
    for (int k = 3; k >= 0; --k) tag.push_back(static_cast<uint8_t>(size >> (8 * k)));
    // Two zero flag bytes, encoding 1 (UTF-16 with a mark), then FF FE for little-endian. That
    // mark is why the loop below writes the low byte of each unit first.
    tag.insert(tag.end(), {0, 0, 1, 0xFF, 0xFE});
    for (char16_t c : text)
        tag.insert(tag.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)});
}

// A file GStreamer makes now from `pipeline` (ending in a sink to the file), its bytes;
// nothing when it cannot be made.
std::optional<std::vector<uint8_t>> Encoded(const std::string& pipeline,
                                            const std::filesystem::path& file) {
    // The path sits in single quotes for the shell, so it must not contain one itself. A missing
    // tool or encoder gives a non-zero exit status, which becomes an empty result.
    const std::string cmd = "gst-launch-1.0 -q " + pipeline + " ! filesink location='" +
                            file.string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(file)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // Removed once read, so the caller can use the same scratch path for its next pipeline and no
    // stray file stays in the folder the player scans.
    std::filesystem::remove(file);
    return bytes;
}

// An ID3v2.3 front cover of JPEG bytes.
void PutCoverFrame(std::vector<uint8_t>& tag, const std::vector<uint8_t>& jpeg) {
    static constexpr char kHead[] = "\0image/jpeg\0\3";  // encoding, MIME, front cover
    // sizeof, not strlen: the array starts with a zero byte and its terminator counts too. That
    // makes 1 + 10 + 1 + 1 + 1 = 14 bytes, so a 1000-byte JPEG gives 1014, or 00 00 03 F6.
    const uint32_t size = sizeof kHead + static_cast<uint32_t>(jpeg.size());  // + empty name
    tag.insert(tag.end(), {'A', 'P', 'I', 'C'});
    for (int k = 3; k >= 0; --k) tag.push_back(static_cast<uint8_t>(size >> (8 * k)));
    tag.insert(tag.end(), {0, 0});
    tag.insert(tag.end(), kHead, kHead + sizeof kHead);  // the terminator is the empty name
    tag.insert(tag.end(), jpeg.begin(), jpeg.end());
}

// An MP3 made now by GStreamer's encoder, behind an ID3v2.3 tag written here with a plain
// red JPEG cover; false when it cannot be made.
bool MakeTaggedMp3(const std::filesystem::path& to) {
    const std::filesystem::path raw = to.string() + ".raw";
    // 400 buffers of 1024 samples last over eight seconds at 48 kHz or below, longer than the four
    // seconds the test lets it play.
    auto mp3 = Encoded("audiotestsrc num-buffers=400 ! audioconvert ! lamemp3enc", raw);
    auto cover = Encoded(
        "videotestsrc num-buffers=1 pattern=red ! video/x-raw,width=64,height=64 ! jpegenc", raw);
    if (!mp3 || !cover) return false;
    std::vector<uint8_t> frames;
    PutTextFrame(frames, "TIT2", u"안녕하세요");
    PutTextFrame(frames, "TPE1", u"Исполнитель");
    PutTextFrame(frames, "TALB", u"Альбом");
    PutCoverFrame(frames, *cover);
    std::vector<uint8_t> file = {'I', 'D', '3', 3, 0, 0};
    const uint32_t n = static_cast<uint32_t>(frames.size());
    // The tag size, unlike the frame sizes, carries seven bits per byte so that no byte has its
    // top bit set. It leaves out the ten-byte header: 1000 = 7 * 128 + 104 becomes 00 00 07 68.
    for (int k = 3; k >= 0; --k) file.push_back(static_cast<uint8_t>((n >> (7 * k)) & 0x7F));
    file.insert(file.end(), frames.begin(), frames.end());
    file.insert(file.end(), mp3->begin(), mp3->end());
    std::ofstream(to, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    return true;
}

TEST_F(ClipdeckProgram, AnMp3PlaysWithItsTagsAndTime) {
    CreateDirectoryW(u"\\MUL_USB", nullptr);
    CreateDirectoryW(u"\\MUL_USB\\Songs", nullptr);
    auto host = ce::storage::resolve_path(u"\\MUL_USB\\Songs");
    ASSERT_TRUE(host);
    // Skips before any player is started, so a machine without the encoders doesn't report a
    // failure.
    if (!MakeTaggedMp3(host->path / "tone.mp3")) GTEST_SKIP() << "no MP3 encoder";
    const std::string out = (host->path.parent_path() / "audio.raw").string();
    ::setenv("HEADUNIT_AUDIO", "file", 1);
    ::setenv("HEADUNIT_AUDIO_OUT", out.c_str(), 1);
    PROCESS_INFORMATION pi = Start(u"/A");
    ASSERT_TRUE(PumpUntil([&] { return Seen(UM_APP_ACTIVE_REPORT, 0, APP_ID_MUSIC); }));
    PumpUntil([] { return false; }, 4);
    Keep("music");
    // Sound reached the output.
    EXPECT_TRUE(std::filesystem::exists(out));
    // The cover fills the album-art window (94, 112, 200 x 200): its JPEG decoder loaded.
    const auto shot = std::filesystem::path(out).parent_path() / "screen.png";
    ASSERT_TRUE(ce::ui::control::shot(shot));
    auto screen = ce::gdi::read_png(shot);
    ASSERT_TRUE(screen);
    // The centre of the cover window: 94 + 100 and 112 + 100. JPEG is lossy, so the channels are
    // tested against limits rather than for pure red; 0xFE0000 passes, while a grey or black pixel
    // fails.
    const uint32_t middle = screen->at(194, 212);
    EXPECT_TRUE(((middle >> 16) & 0xFF) > 0xC0 && ((middle >> 8) & 0xFF) < 0x40 &&
                (middle & 0xFF) < 0x40)
        << "not the red cover: " << std::hex << middle;
    HWND hPlayer = FindWindowW(nullptr, ZAL_MULTIMEDIA);
    ASSERT_NE(hPlayer, nullptr);
    PostMessageW(hPlayer, UM_APP_CLOSE_REQ, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }));
}

}  // namespace

namespace {

TEST_F(ClipdeckProgram, AKillDuringTheSaveLeavesTheLastWholeFile) {
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    std::vector<uint8_t> block(MULTIMEDIA_CFG_SIZE, 0);
    block[4] = 1;  // random on
    ASSERT_TRUE(ce::storage::save_file_atomic(MULTIMEDIA_CFG_PATH, block));
    auto host = ce::storage::resolve_path(u"\\NAND FLASH");
    ASSERT_TRUE(host);
    // The pause variable is set after this process has written its own block and unset right after
    // Start, so it applies to the player's save. The file it names appears when that save has
    // reached the pause.
    const std::filesystem::path pause = host->path / "save.paused";
    ::setenv("HEADUNIT_SAVE_PAUSE", pause.c_str(), 1);
    PROCESS_INFORMATION pi = Start(u"");
    ::unsetenv("HEADUNIT_SAVE_PAUSE");
    ASSERT_TRUE(PumpUntil([&] { return Seen(UM_APP_ACTIVE_REPORT, 0, APP_ID_MUSIC); }));
    HWND hPlayer = FindWindowW(nullptr, ZAL_MULTIMEDIA);
    ASSERT_NE(hPlayer, nullptr);
    // Changes the state so that a completed save would differ from `block`; without it the final
    // comparison could not tell the old file from a new one.
    PostMessageW(hPlayer, UM_REPEAT_MODE_CHANGE, 0, 0);  // repeat one: random goes off
    PostMessageW(hPlayer, UM_SLEEP, 1, 0);               // the save, held before its rename
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(pause); }));
    // Killed rather than closed, so the player cannot finish the save or write another on its way
    // out.
    TerminateProcess(pi.hProcess, 9);
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }));
    // Compares every byte. It also requires that a start with no mode argument leaves the file as
    // it was.
    EXPECT_EQ(Cfg(), block);
}

}  // namespace

namespace {

// A 6-second H.264 video with AAC sound made now by GStreamer; false when it cannot be made.
bool MakeVideo(const std::filesystem::path& to) {
    // 150 frames at 25 per second make six seconds. The second branch ends in "m.", which links
    // the sound into the muxer named m.
    const std::string cmd =
        "gst-launch-1.0 -q videotestsrc num-buffers=150 ! video/x-raw,width=320,height=240,"
        "framerate=25/1 ! x264enc ! h264parse ! mp4mux name=m ! filesink location='" +
        to.string() +
        "' audiotestsrc num-buffers=300 ! audioconvert ! avenc_aac ! aacparse ! m. >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0 && std::filesystem::exists(to);
}

TEST_F(ClipdeckProgram, AVideoPlaysInAWindowAndDrivingShowsTheLockText) {
    CreateDirectoryW(u"\\MUL_USB", nullptr);
    CreateDirectoryW(u"\\MUL_USB\\Movies", nullptr);
    auto host = ce::storage::resolve_path(u"\\MUL_USB\\Movies");
    ASSERT_TRUE(host);
    if (!MakeVideo(host->path / "clip.mp4")) GTEST_SKIP() << "no video encoder";
    CreateDirectoryW(u"\\NAND FLASH", nullptr);
    std::vector<uint8_t> block(MULTIMEDIA_CFG_SIZE, 0);
    ASSERT_TRUE(ce::storage::save_file_atomic(MULTIMEDIA_CFG_PATH, block));
    ::setenv("HEADUNIT_AUDIO", "file", 1);
    ::setenv("HEADUNIT_AUDIO_OUT", (host->path / "audio.raw").c_str(), 1);
    PROCESS_INFORMATION pi = Start(u"/V");
    ASSERT_TRUE(PumpUntil([&] { return Seen(UM_APP_ACTIVE_REPORT, 0, APP_ID_VIDEO); }));
    PumpUntil([] { return false; }, 2);
    Keep("video");
    HWND hPlayer = FindWindowW(nullptr, ZAL_MULTIMEDIA);
    ASSERT_NE(hPlayer, nullptr);
    // Drops what was recorded during start and playback, so the video report awaited below has to
    // come after the lock.
    ce::testing::heard().clear();
    // The shared value is written before the message is posted, so a player that reads it while
    // handling the message already finds 1.
    ASSERT_TRUE(WriteSharedDword(REG_KEY_SYSTEMINFO, REG_SAFE_DRIVE_MODE, 1));
    PostMessageW(hPlayer, UM_SAFE_DRIVE_MODE, 1, 0);
    ASSERT_TRUE(PumpUntil([&] { return Seen(UM_VIDEO_SHOW_REPORT, 0, 0); }));
    PumpUntil([] { return false; }, 1);
    Keep("locked");
    PostMessageW(hPlayer, UM_APP_CLOSE_REQ, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }));
}

}  // namespace
