// voiceprobe on the file backend and the manual clock, with the simulated "WAV1:": levels of
// PCM made by sox (silence, a full-scale square, sines), the volume slider and the driver's
// refusals, no capture device, and closes at any moment.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "ToolTest.h"
#include "VoiceprobeDlg.h"
#include "Wav1Sim.h"
#include "ce/clock.h"
#include "ce/devices.h"
#include "system/FactoryTools.h"
#include "ce/runtime.h"
#include "ce/ui_control.h"

namespace {

namespace control = ce::ui::control;

using tooltest::box_texts;
using tooltest::BoxAnswerer;

class Voiceprobe : public ::testing::Test {
protected:
    void SetUp() override {
        in_path = ce::runtime::runtime_dir() / "mic.pcm";
        setenv("HEADUNIT_AUDIO", "file", 1);
        setenv("HEADUNIT_AUDIO_IN", in_path.c_str(), 1);
        ce::clock::use_manual();
        InitCommonControls();
        ce::devices::register_simulator("wav1", wav1.factory());
        ce::devices::bind(u"WAV1:", u"sim:wav1");
    }
    void TearDown() override {
        if (dlg && IsWindow(dlg->GetSafeHwnd())) dlg->DestroyWindow();
        dlg.reset();
        ce::devices::unregister_simulator("wav1");
    }
    // Raw 16-bit stereo PCM at 44.1 kHz made by sox, no dither: `effect` after "synth 1".
    void sox(const std::string& effect) {
        std::string cmd = "sox -D -r 44100 -c 2 -b 16 -e signed-integer -n -t raw '" +
                          in_path.string() + "' synth 1 " + effect;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    void open() {
        dlg = std::make_unique<CVoiceprobeDlg>();
        ASSERT_TRUE(dlg->Create(IDD_VOICEPROBE_DIALOG));
        tooltest::drain();
    }
    // The next `n` buffers recorded and measured.
    bool record(int n) {
        for (int i = 0; i < n; ++i) {
            int want = dlg->Measured() + 1;
            // The device's thread waits on the clock before the clock moves.
            if (!tooltest::pump_until([] { return ce::clock::sleepers() > 0; })) return false;
            ce::clock::advance(93);
            if (!tooltest::pump_until([&] { return dlg->Measured() >= want; })) return false;
        }
        return true;
    }
    int bar() {
        return static_cast<int>(dlg->SendDlgItemMessage(IDC_VOICEPROBE_LEVEL, PBM_GETPOS));
    }
    CString volume_text() {
        CString s;
        dlg->GetDlgItemText(IDC_VOICEPROBE_VOLUME, s);
        return s;
    }
    void slide_to(int pos) {
        HWND slider = dlg->GetDlgItem(IDC_VOICEPROBE_SLIDER)->GetSafeHwnd();
        SendMessageW(slider, TBM_SETPOS, TRUE, pos);
        dlg->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, pos),
                         reinterpret_cast<LPARAM>(slider));
        dlg->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
    }
    int slider_pos() {
        return static_cast<int>(dlg->SendDlgItemMessage(IDC_VOICEPROBE_SLIDER, TBM_GETPOS));
    }

    std::filesystem::path in_path;
    unit::dev::Wav1Sim wav1;
    std::unique_ptr<CVoiceprobeDlg> dlg;
};

TEST(VoiceprobeLevels, MeanAbsoluteSamplePerChannelOverBothChannelsCount) {
    auto frames = [](std::initializer_list<std::pair<int16_t, int16_t>> f) {
        std::vector<char> v;
        for (auto [l, r] : f)
            for (int16_t s : {l, r}) {
                v.push_back(static_cast<char>(s & 0xFF));
                v.push_back(static_cast<char>((s >> 8) & 0xFF));
            }
        return v;
    };
    struct Case {
        std::vector<char> pcm;
        DWORD left, right;
    };
    const Case cases[] = {
        {frames({{0, 0}, {0, 0}}), 0, 0},
        {frames({{-32768, 32767}}), 16384, 16383},  // |-32768| is 32768
        {frames({{100, -300}, {-100, 300}}), 50, 150},
    };
    for (const Case& c : cases) {
        DWORD l = 99, r = 99;
        TCAudioCtrlAPI::Levels(c.pcm.data(), static_cast<DWORD>(c.pcm.size()), &l, &r);
        EXPECT_EQ(l, c.left);
        EXPECT_EQ(r, c.right);
    }
}

TEST_F(Voiceprobe, TheDriverTakesFourBytesFromZeroToThirtyOneAndLogsEveryRequest) {
    std::vector<std::string> log;
    wav1.set_sink([&](const std::string& line) { log.push_back(line); });
    HANDLE h =
        CreateFile(u"WAV1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    struct Case {
        DWORD code;
        std::vector<char> in;
        bool ok;
        DWORD error;
    };
    auto le = [](DWORD v) {
        return std::vector<char>{static_cast<char>(v), static_cast<char>(v >> 8),
                                 static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    const Case cases[] = {
        {IOCTL_WAV_MIC_VOLUME, le(0), true, 0},
        {IOCTL_WAV_MIC_VOLUME, le(31), true, 0},
        {IOCTL_WAV_MIC_VOLUME, le(32), false, ERROR_INVALID_PARAMETER},
        {IOCTL_WAV_MIC_VOLUME, {1, 0}, false, ERROR_INVALID_PARAMETER},
        {IOCTL_WAV_MIC_VOLUME, {}, false, ERROR_INVALID_PARAMETER},
        {IOCTL_WAV_MIC_VOLUME + 4, le(3), false, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        auto in = c.in;
        SetLastError(0);
        BOOL ok = DeviceIoControl(h, c.code, in.empty() ? nullptr : in.data(),
                                  static_cast<DWORD>(in.size()), nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(ok, c.ok ? TRUE : FALSE) << c.code << " " << in.size();
        if (!c.ok) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_EQ(wav1.volume(), 31);
    wav1.set_refuse(true);
    DWORD v = 4;
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_WAV_MIC_VOLUME, &v, 4, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(wav1.volume(), 31);
    CloseHandle(h);
    ASSERT_EQ(log.size(), 7u);
    EXPECT_NE(log[1].find("\"req\":\"IOCTL_WAV_MIC_VOLUME\",\"size\":4,\"volume\":31,"
                          "\"result\":\"ok\""),
              std::string::npos)
        << log[1];
}

TEST_F(Voiceprobe, LevelsOfSilenceASquareAndSines) {
    sox("sine 1000 vol 0");
    open();
    ASSERT_TRUE(record(2));
    EXPECT_EQ(bar(), 0);
    dlg->DestroyWindow();

    sox("square 441 vol 1");
    open();
    ASSERT_TRUE(record(2));
    EXPECT_EQ(bar(), kVoiceprobeLevelMax) << "16383 shows a full bar";
    dlg->DestroyWindow();

    for (double vol : {0.05, 0.25}) {
        sox("sine 1000 vol " + std::to_string(vol));
        open();
        ASSERT_TRUE(record(2));
        double amplitude = vol * 32767;
        EXPECT_NEAR(bar(), amplitude / M_PI, amplitude / M_PI * 0.01) << vol;
        if (vol == 0.25) {
            EXPECT_TRUE(
                tooltest::matches_golden("tools/voiceprobe", "voiceprobe", dlg->GetSafeHwnd()));
        }
        dlg->DestroyWindow();
    }
}

// The output is a file, as the unit's log is: each level line is there as soon as its
// buffer is measured, not when the output's buffer fills or the program ends.
TEST_F(Voiceprobe, EachLevelLineIsOutAsItsBufferIsMeasured) {
    sox("square 441 vol 1");
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int capture = ::memfd_create("voiceprobe-out", MFD_CLOEXEC);
    ASSERT_GE(capture, 0);
    ::dup2(capture, 1);
    open();
    const bool recorded = record(2);
    std::string out(4096, '\0');
    out.resize(static_cast<size_t>(std::max<ssize_t>(0, ::pread(capture, out.data(), 4096, 0))));
    dlg->DestroyWindow();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(capture);
    ASSERT_TRUE(recorded);
    EXPECT_NE(out.find("InputVol = 16383, 16383\nInputVol = 16383, 16383\n"), std::string::npos)
        << out;
}

TEST_F(Voiceprobe, SquareLevelIsHalfTheMeanAbsoluteSample) {
    sox("square 441 vol 1");
    std::ifstream f(in_path, std::ios::binary);
    std::vector<char> pcm(TCAudioCtrlAPI::kBufferBytes);
    f.read(pcm.data(), static_cast<std::streamsize>(pcm.size()));
    DWORD l = 0, r = 0;
    TCAudioCtrlAPI::Levels(pcm.data(), static_cast<DWORD>(pcm.size()), &l, &r);
    EXPECT_EQ(l, 16383u);
}

TEST_F(Voiceprobe, TheSliderSendsItsPositionAndTheTextShowsOnlyAcceptedValues) {
    sox("sine 1000 vol 0");
    open();
    EXPECT_EQ(wav1.requests(), std::vector<DWORD>{16});
    EXPECT_EQ(volume_text(), CString(u"Current Volume : 16"));
    slide_to(31);
    EXPECT_EQ(wav1.requests(), (std::vector<DWORD>{16, 31})) << "the end of the drag sends nothing";
    EXPECT_EQ(volume_text(), CString(u"Current Volume : 31"));
    EXPECT_EQ(wav1.volume(), 31);

    wav1.set_refuse(true);
    {
        BoxAnswerer answer;
        slide_to(5);
    }
    EXPECT_EQ(box_texts().back(), u"[ERROR] CVoiceprobeDlg::SetMicVol");
    EXPECT_EQ(slider_pos(), 31) << "the slider goes back to the current volume";
    EXPECT_EQ(volume_text(), CString(u"Current Volume : 31"));
}

TEST_F(Voiceprobe, WithoutTheDriverEveryRequestShowsItsBoxAndTheSliderGoesBack) {
    ce::devices::unbind(u"WAV1:");
    sox("sine 1000 vol 0.25");
    {
        BoxAnswerer answer;
        open();
        slide_to(20);
    }
    EXPECT_EQ(box_texts(), (std::vector<std::u16string>{u"[ERROR] No handle for Driver!",
                                                        u"[ERROR] No handle for Driver!"}));
    EXPECT_EQ(slider_pos(), 0);
    ASSERT_TRUE(record(1)) << "the level is measured all the same";
    EXPECT_GT(bar(), 2000);
}

TEST_F(Voiceprobe, WithoutACaptureDeviceTheVolumeStillWorks) {
    std::filesystem::remove(in_path);
    {
        BoxAnswerer answer;
        open();
    }
    EXPECT_EQ(box_texts(), std::vector<std::u16string>{u"Audio Device Open Error"});
    EXPECT_FALSE(dlg->Audio().Open());
    slide_to(7);
    EXPECT_EQ(volume_text(), CString(u"Current Volume : 7"));
    EXPECT_EQ(bar(), 0);
}

TEST_F(Voiceprobe, AnEmptyBufferIsRequeuedUnmeasuredAndStrangeHeadersAreIgnored) {
    sox("sine 1000 vol 0.25");
    open();
    ASSERT_TRUE(record(1));
    int level = bar();
    // A header that is not one of the two: nothing read, nothing queued.
    WAVEHDR stranger{};
    dlg->SendMessage(MM_WIM_DATA, 0, reinterpret_cast<LPARAM>(&stranger));
    EXPECT_EQ(dlg->Measured(), 1);

    // The buffer the device returns next, emptied before the window sees it.
    TCAudioCtrlAPI& audio = dlg->Audio();
    MSG m;
    ASSERT_TRUE(tooltest::pump_until([] { return ce::clock::sleepers() > 0; }));
    ce::clock::advance(93);
    ASSERT_TRUE(tooltest::pump_until(
        [&] { return PeekMessageW(&m, dlg->GetSafeHwnd(), MM_WIM_DATA, MM_WIM_DATA, PM_REMOVE); }));
    auto* header = reinterpret_cast<WAVEHDR*>(m.lParam);
    header->dwBytesRecorded = 0;
    DWORD l = 0, r = 0;
    EXPECT_FALSE(audio.OnData(header, &l, &r));
    EXPECT_TRUE(header->dwFlags & WHDR_INQUEUE) << "queued again";
    EXPECT_EQ(bar(), level);
}

TEST_F(Voiceprobe, ClosesAtAnyMomentReturnEveryBufferAndCloseTheDeviceOnce) {
    sox("sine 1000 vol 0.25");
    std::mt19937 random(25);
    for (int i = 0; i < 100; ++i) {
        open();
        int steps = static_cast<int>(random() % 6);
        for (int s = 0; s < steps; ++s) {
            ce::clock::advance(random() % 120);
            if (random() % 2) tooltest::drain();
        }
        TCAudioCtrlAPI& audio = dlg->Audio();
        dlg->DestroyWindow();
        EXPECT_FALSE(audio.Open()) << i;
        EXPECT_FALSE(audio.Running());
        tooltest::drain();  // late notices find the window gone
        dlg.reset();
    }
}

}  // namespace
