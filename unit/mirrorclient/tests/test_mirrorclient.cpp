// The mirroring client's stand-in as a process: its windows, its kit on the unit's built
// plug-ins (the card scaled and shown, a scaler that cannot start dropped, a WAV played
// through the audio plug-in), its registry values and its close.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "WavFile.h"
#include "ce/gdi_golden.h"
#include "ce/registry.h"
#include "ce/runtime.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "standin_process.h"
#include "system/UnitProtocol.h"

using namespace standin::test;
namespace fs = std::filesystem;

namespace {

constexpr char16_t kClientClass[] = u"MirrorLink";
constexpr char16_t kClientTitle[] = u"MirrorLink Client";

// The unit's table for the client: its plug-ins beside it, as the installer puts them,
// and any other lines a test adds.
void write_program_table(const std::vector<std::string>& more = {}) {
    const fs::path table = ce::runtime::root_dir() / "programs.txt";
    std::ofstream out(table);
    out << "\\ZAL\\System\\zoomplug.dll = " << ZOOMPLUG_LIB << "\n";
    out << "\\ZAL\\System\\soundplug.dll = " << SOUNDPLUG_LIB << "\n";
    for (const auto& m : more) out << m << "\n";
    ::setenv("HEADUNIT_PROGRAMS", table.c_str(), 1);
    ::setenv("HEADUNIT_PROGRAM_PATH", "\\ZAL\\System\\VuzIvad.exe", 1);
}

std::optional<std::string> log_line(const fs::path& log,
                                    std::vector<std::pair<std::string, std::string>> wanted) {
    return wait_for_line(log, fields_are(std::move(wanted)));
}

TEST(MirrorClient, ShowsTheCardScaledAndAnswersOnItsWindows) {
    RegisterWindowMessageW(u"HU_TEST_HOST");  // this process hosts the window server
    write_program_table();
    const auto log = scratch("mirrorclient.jsonl");
    StandinProcess client(MIRRORCLIENT_EXE, {"--log", log.string(), "lIl|I|lI|", "--control"});
    ASSERT_EQ(client.command("ping"), "ok");

    auto start = log_line(log, {{"event", "start"}});
    ASSERT_TRUE(start);
    EXPECT_EQ(json_field(*start, "args"), "[\"lIl|I|lI|\"]");
    EXPECT_TRUE(log_line(log, {{"call", "scale_init"}, {"args", "[0,4,800,480]"}, {"rc", "0"}}));
    EXPECT_TRUE(log_line(log, {{"call", "scale_resample"},
                               {"args", "[0,4,1280,720,800,480]"},
                               {"scaled", "true"},
                               {"width", "800"},
                               {"height", "480"}}));
    HWND view = wait_for_window(u"VuzIvad");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(wait_for_visible(view, true));
    HWND main = FindWindowW(kClientClass, kClientTitle);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(IsWindowVisible(main));

    // The card as the mirror shows it, for a person to look at once and the test after;
    // shown a little after the window is (its first paint comes after).
    const fs::path shot = scratch("vuzivad.png");
    std::optional<std::string> problem = "no picture";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (problem && std::chrono::steady_clock::now() < until) {
        auto image =
            ce::ui::control::shot_window(u"VuzIvad", shot) ? ce::gdi::read_png(shot) : std::nullopt;
        if (image)
            problem = ce::gdi::compare_golden(
                fs::path(MIRRORCLIENT_GOLDEN_DIR) / "vuzivad-card.png", *image, 8);
        if (problem) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(problem) << *problem;

    // The phone's status posts reach the window of class "RovEvezavadi".
    HWND peer = FindWindowW(u"RovEvezavadi", nullptr);
    ASSERT_NE(peer, nullptr);
    PostMessageW(peer, UM_VUZIVAD_BT_STATUS, 1, 3);
    EXPECT_TRUE(log_line(log, {{"msg", "UM_VUZIVAD_BT_STATUS"}, {"wParam", "1"}, {"lParam", "3"}}));

    EXPECT_EQ(client.command("vuzivad 0"), "ok");
    // The window server hears of the destroy a little after the answer.
    const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FindWindowW(nullptr, u"VuzIvad") && std::chrono::steady_clock::now() < gone_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(FindWindowW(nullptr, u"VuzIvad"), nullptr);
    EXPECT_EQ(client.command("vuzivad 1"), "ok");
    EXPECT_NE(FindWindowW(nullptr, u"VuzIvad"), nullptr);

    EXPECT_EQ(client.command("bt-addr 001122AABBCC"), "ok");
    EXPECT_EQ(client.command("mirror-show 1"), "ok");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, KEY_READ, &key),
              ERROR_SUCCESS);
    WCHAR addr[32] = {};
    DWORD size = sizeof addr, type = 0, show = 0;
    EXPECT_EQ(RegQueryValueExW(key, REG_BT_SERVER_ADDR, nullptr, &type,
                               reinterpret_cast<BYTE*>(addr), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(addr), u"001122AABBCC");
    size = sizeof show;
    EXPECT_EQ(RegQueryValueExW(key, REG_MIRRORLINK_SHOW, nullptr, &type,
                               reinterpret_cast<BYTE*>(&show), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(show, 1u);
    RegCloseKey(key);

    // Told to, it lets WM_CLOSE pass; otherwise it ends on it, the scaler released.
    EXPECT_EQ(client.command("ignore-close 1"), "ok");
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(log_line(log, {{"msg", "WM_CLOSE"}}));
    EXPECT_EQ(client.command("ping"), "ok");
    EXPECT_EQ(client.command("ignore-close 0"), "ok");
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(client.wait(), 0);
    EXPECT_TRUE(log_line(log, {{"call", "scale_deinit"}, {"rc", "0"}}));
}

TEST(MirrorClient, AScalerThatCannotStartIsDroppedAndTheFrameShownAsItIs) {
    RegisterWindowMessageW(u"HU_TEST_HOST");
    write_program_table({"\\Windows\\libEGL.dll = /nonexistent/libEGL.so.1"});
    const auto log = scratch("mirrorclient.jsonl");
    StandinProcess client(MIRRORCLIENT_EXE, {"--log", log.string(), "--control"});
    ASSERT_EQ(client.command("ping"), "ok");
    EXPECT_TRUE(log_line(log, {{"call", "scale_init"}, {"rc", "-1"}}));
    EXPECT_NE(wait_for_window(u"VuzIvad"), nullptr);
    for (const auto& line : read_lines(log)) {
        EXPECT_EQ(line.find("scale_resample"), std::string::npos) << line;
        EXPECT_EQ(line.find("scale_deinit"), std::string::npos) << "no deinit after a failed init";
    }
    client.close_input();
    EXPECT_EQ(client.wait(), 0);
}

// The ring size, in bytes, ALSA's file plugin over the null device gives the platform's
// ALSA settings for the format; none when this ALSA has no file plugin.
std::optional<size_t> alsa_file_ring_bytes(const std::string& device,
                                           const mirrorclient::WavData& wav, std::string* why) {
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (rc == 0)
        rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                static_cast<unsigned>(wav.channels),
                                static_cast<unsigned>(wav.rate), 1, 100000);
    snd_pcm_uframes_t ring = 0, period = 0;
    if (rc == 0) rc = snd_pcm_get_params(pcm, &ring, &period);
    if (pcm) snd_pcm_close(pcm);
    if (rc < 0) {
        *why = snd_strerror(rc);
        return std::nullopt;
    }
    return ring * static_cast<size_t>(wav.channels * wav.bits / 8);
}

// Through the ALSA backend into a raw file: what the plug-in plays is the WAV's samples as
// they stand, from the first byte.
TEST(MirrorClient, PlaysAWavThroughTheAudioPlugin) {
    const fs::path wav = "/usr/share/sounds/alsa/Front_Center.wav";
    if (!fs::exists(wav)) GTEST_SKIP() << "needs alsa-utils' " << wav;
    std::string why;
    auto samples = mirrorclient::read_wav(wav, &why);
    ASSERT_TRUE(samples) << why;
    ASSERT_EQ(samples->bits, 16);

    const fs::path raw = scratch("played.raw");
    const std::string device = "file:FILE=" + raw.string() + ",FORMAT=raw";
    auto ring = alsa_file_ring_bytes(device, *samples, &why);
    if (!ring) GTEST_SKIP() << "needs ALSA's file plugin (PCM \"" << device << "\"): " << why;
    fs::remove(raw);

    RegisterWindowMessageW(u"HU_TEST_HOST");
    write_program_table();
    ::setenv("HEADUNIT_AUDIO", "alsa", 1);
    ::setenv("HEADUNIT_AUDIO_DEVICE", device.c_str(), 1);
    const auto log = scratch("mirrorclient.jsonl");
    StandinProcess client(MIRRORCLIENT_EXE, {"--log", log.string(), "--control"});
    ASSERT_EQ(client.command("ping"), "ok");
    ASSERT_EQ(client.command("play " + wav.string()), "ok");
    EXPECT_TRUE(log_line(log, {{"call", "audioout_open"},
                               {"args", "[" + std::to_string(samples->rate) + "," +
                                            std::to_string(samples->channels) + "," +
                                            std::to_string(samples->bits) + "]"},
                               {"rc", "0"}}));
    ASSERT_TRUE(log_line(log, {{"event", "played"}}));
    // All is handed over; the stop must come once the device has taken it all. The file
    // plugin writes what leaves its ring and the rest when the stream stops, so the file
    // holding all but one ring's worth tells that the device has everything.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code ec;
    while (fs::file_size(raw, ec) + *ring < samples->samples.size() &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(client.command("audio-stop"), "ok");
    EXPECT_TRUE(log_line(log, {{"call", "audioout_close"}, {"rc", "0"}}));

    std::ifstream in(raw, std::ios::binary);
    std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    ASSERT_GE(written.size(), samples->samples.size());
    EXPECT_TRUE(std::equal(samples->samples.begin(), samples->samples.end(), written.begin()))
        << "the file begins with the WAV's samples";
    client.close_input();
    EXPECT_EQ(client.wait(), 0);
}

TEST(MirrorClientWav, RefusesFilesThatAreNotPcmWav) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const std::string fmt =
        std::string("fmt ") + le32(16) +
        std::string("\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00", 16);
    for (const auto& c : {
             Case{"not RIFF", "RIFX...."},
             Case{"a chunk past the end", "RIFF" + le32(100) + "WAVE" + "data" + le32(1000) + "ab"},
             Case{"data before the format", "RIFF" + le32(12) + "WAVE" + "data" + le32(0)},
             Case{"no data", "RIFF" + le32(28) + "WAVE" + fmt},
         }) {
        const fs::path file = scratch("bad.wav");
        std::ofstream(file, std::ios::binary) << c.bytes;
        std::string why;
        EXPECT_FALSE(mirrorclient::read_wav(file, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    const fs::path good = scratch("good.wav");
    std::ofstream(good, std::ios::binary)
        << "RIFF" + le32(40) + "WAVE" + fmt + "data" + le32(4) + "wxyz";
    auto wav = mirrorclient::read_wav(good, nullptr);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->rate, 8000);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->bits, 16);
    EXPECT_EQ(std::string(wav->samples.begin(), wav->samples.end()), "wxyz");
}

}  // namespace
