// The video renderer on the unit's screen, as golden screenshots checked by eye once: the
// picture shows only where the window above paints the key colour, hides with flags 1,
// goes to the right half at x 400, a paused frame follows ResizeFrame; and an external
// caption file's line over the picture at its time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ce/gdi.h"
#include "ce/gdi_golden.h"
#include "ce/gdi_image.h"
#include "ce/pump.h"
#include "ce/soc_filters.h"
#include "ce/testing.h"
#include "ce/ui_control.h"
#include "ce/window.h"
#include "filters/caption_filters.h"
#include "graph_test_util.h"
#include "media_files.h"

namespace {

using namespace mediatest;

constexpr COLORREF kKey = RGB(0x10, 0, 0x10);
constexpr COLORREF kBackground = RGB(0x40, 0x48, 0x50);

// What the player's window paints: its background, and the key colour in `g_keyed`.
RECT g_keyed{};

LRESULT screen_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT all{};
        GetClientRect(h, &all);
        HBRUSH back = CreateSolidBrush(kBackground), key = CreateSolidBrush(kKey);
        FillRect(dc, &all, back);
        FillRect(dc, &g_keyed, key);
        DeleteObject(back);
        DeleteObject(key);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

void drain() {
    ce::testing::drain();
}

class VideoScreen : public GraphTest {
protected:
    void SetUp() override {
        GraphTest::SetUp();
        // Colour bars, lossless, so the pictures do not hang on an encoder's rounding.
        file_ = make_with_ffmpeg("bars.mkv",
                                 "-f lavfi -i smptebars=size=320x240:rate=25:duration=3 "
                                 "-c:v ffv1 -pix_fmt yuv444p");
        ASSERT_FALSE(file_.empty());
        WNDCLASSW wc{};
        wc.lpfnWndProc = screen_proc;
        wc.lpszClassName = u"VideoScreen";
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, u"VideoScreen", u"Player", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(hwnd_);
        graph_ = new_graph();
        ASSERT_EQ(graph_->RenderFile(file_.c_str(), nullptr), S_OK) << filter_names(graph_.get());
        ComPtr<IBaseFilter> renderer;
        ASSERT_EQ(graph_->FindFilterByName(kVideoRendererName, renderer.put()), S_OK);
        mode_ = renderer.as<ITCVideoRendererMode>();
        resize_ = renderer.as<ITCFrameResize>();
        ASSERT_TRUE(mode_ && resize_);
        if (!pause_after_join_) {
            ASSERT_TRUE(SUCCEEDED(graph_.as<IMediaControl>()->Pause()));
        }
    }
    void TearDown() override {
        if (graph_) graph_.as<IMediaControl>()->Stop();
        mode_ = {};
        resize_ = {};
        graph_ = {};
        if (hwnd_) DestroyWindow(hwnd_);
        GraphTest::TearDown();
    }

    void key_only(RECT r) {
        g_keyed = r;
        InvalidateRect(hwnd_, nullptr, TRUE);
        UpdateWindow(hwnd_);
        drain();
    }
    static T_RENDERER_MODE record(DWORD flags, int x, int y, int w, int h) {
        T_RENDERER_MODE m{};
        m.flags = flags;
        m.x = x;
        m.y = y;
        m.width = w;
        m.height = h;
        return m;
    }
    ce::gdi::Image shot() {
        auto path = std::filesystem::temp_directory_path() /
                    ("hu_video_" + std::to_string(::getpid()) + ".png");
        EXPECT_TRUE(ce::ui::control::shot(path));
        auto image = ce::gdi::read_png(path);
        std::filesystem::remove(path);
        EXPECT_TRUE(image);
        return image ? *image : ce::gdi::Image{};
    }
    void expect_golden(const std::string& name) {
        auto problem = ce::gdi::compare_golden(
            ce::testing::source_dir() / "platform/media/tests/golden" / (name + ".png"), shot(), 8);
        EXPECT_FALSE(problem) << *problem;
    }

    std::u16string file_;
    bool pause_after_join_ = false;  // the caption chain joins a stopped graph, as the player's
    HWND hwnd_ = nullptr;
    ComPtr<IGraphBuilder> graph_;
    ComPtr<ITCVideoRendererMode> mode_;
    ComPtr<ITCFrameResize> resize_;
};

TEST_F(VideoScreen, ThePictureShowsOnlyWhereTheWindowPaintsTheKey) {
    key_only(RECT{100, 60, 500, 300});
    ASSERT_EQ(mode_->SetMode(record(0x81, 0, 0, 800, 480)), S_OK);
    expect_golden("video_keyed");
    // A pixel one step off the key is the window's own.
    auto image = shot();
    EXPECT_EQ(image.at(99, 100) & 0xFFFFFF, 0x404850u);
    EXPECT_NE(image.at(100, 100) & 0xFFFFFF, 0x100010u);
}

TEST_F(VideoScreen, FlagsOneHideThePictureAndMovingKeepsItHidden) {
    key_only(RECT{0, 0, 800, 480});
    ASSERT_EQ(mode_->SetMode(record(0x81, 0, 0, 800, 480)), S_OK);
    ASSERT_EQ(mode_->SetMode(record(1, 0, 0, 800, 480)), S_OK);
    expect_golden("video_hidden");
    // 0x80 moves it and keeps it hidden; 3 shows it again.
    ASSERT_EQ(mode_->SetMode(record(0x81, 400, 0, 400, 480)), S_OK);
    EXPECT_EQ(shot().at(600, 240) & 0xFFFFFF, 0x100010u);
    ASSERT_EQ(mode_->SetMode(record(3, 400, 0, 400, 480)), S_OK);
    EXPECT_NE(shot().at(600, 240) & 0xFFFFFF, 0x100010u);
}

TEST_F(VideoScreen, XFourHundredPutsThePictureOnTheRightHalf) {
    key_only(RECT{0, 0, 800, 480});
    ASSERT_EQ(mode_->SetMode(record(0x81, 400, 0, 400, 480)), S_OK);
    expect_golden("video_right_half");
}

TEST_F(VideoScreen, APausedFrameFollowsResizeFrame) {
    key_only(RECT{0, 0, 800, 480});
    ASSERT_EQ(mode_->SetMode(record(0x81, 0, 0, 400, 240)), S_OK);
    ASSERT_EQ(resize_->ResizeFrame(record(1, 300, 200, 480, 270)), S_OK);
    expect_golden("video_resized_paused");
    T_RENDERER_MODE now{};
    ASSERT_EQ(mode_->GetMode(&now), S_OK);
    EXPECT_EQ(now.x, 300);
    EXPECT_EQ(now.width, 480);
}

// A SubRip file in the Cyrillic code page beside the video, joined as the player joins it.
class Captions : public VideoScreen {
protected:
    Captions() { pause_after_join_ = true; }
    void SetUp() override {
        VideoScreen::SetUp();
        if (HasFatalFailure()) return;
        // "Привет, мир" from 0.5 s to 1.4 s, "Вторая строка" from 1.6 s to 2.8 s, in CP1251.
        write_caption("bars.srt",
                      "1\r\n00:00:00,500 --> 00:00:01,400\r\n\xCF\xF0\xE8\xE2\xE5\xF2, "
                      "\xEC\xE8\xF0\r\n\r\n2\r\n00:00:01,600 --> 00:00:02,800\r\n"
                      "\xC2\xF2\xEE\xF0\xE0\xFF \xF1\xF2\xF0\xEE\xEA\xE0\r\n");
    }
    static void write_caption(const std::string& name, const std::string& bytes) {
        std::ofstream(ce::runtime::root_dir() / name, std::ios::binary) << bytes;
    }
    // The player's caption chain for `file`: the result of rendering the parser's output.
    HRESULT join_captions(const char16_t* file, DWORD type) {
        EXPECT_EQ(CoCreateInstance(CLSID_TCCCAPTIONPARSER, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, parser_.put_void()),
                  S_OK);
        EXPECT_EQ(CoCreateInstance(CLSID_TCCCAPTIONRENDERER, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, renderer_.put_void()),
                  S_OK);
        EXPECT_EQ(graph_->AddFilter(parser_.get(), kCaptionParserName), S_OK);
        EXPECT_EQ(graph_->AddFilter(renderer_.get(), kCaptionRendererName), S_OK);
        ComPtr<IBaseFilter> source;
        HRESULT hr = graph_->AddSourceFilter(file, u"ASYNC Reader", source.put());
        if (FAILED(hr)) return hr;
        parser_.as<ITCCaptionParser>()->SetCaptionType(type);
        ComPtr<IPin> out, in, parsed;
        source->FindPin(u"Output", out.put());
        parser_->FindPin(u"Input", in.put());
        parser_->FindPin(u"Output", parsed.put());
        if (!out || !in || !parsed) return E_FAIL;
        graph_->ConnectDirect(out.get(), in.get(), nullptr);
        hr = graph_->Render(parsed.get());
        if (SUCCEEDED(hr) && pause_after_join_) hr = graph_.as<IMediaControl>()->Pause();
        return hr;
    }
    void lay_out() {
        auto cr = renderer_.as<ITCCaptionRenderer>();
        LOGFONTW font{};
        font.lfHeight = 28;
        font.lfWeight = 400;
        font.lfCharSet = 1;
        font.lfQuality = NONANTIALIASED_QUALITY;
        std::u16string face = u"\uAD74\uB9BC";
        std::copy(face.begin(), face.end(), font.lfFaceName);
        ASSERT_EQ(cr->SetFont(&font), S_OK);
        RECT area{0, 0, 800, 480};
        ASSERT_EQ(cr->SetRect(&area), S_OK);
        ASSERT_EQ(cr->SetOption(15), S_OK);
        ASSERT_EQ(cr->SetOwnerWindow(hwnd_), S_OK);
        ASSERT_EQ(cr->SetKeyColor(kKey), S_OK);
    }
    std::u16string shown_at(double seconds) {
        LONGLONG pos = static_cast<LONGLONG>(seconds * 1e7);
        EXPECT_EQ(graph_.as<IMediaSeeking>()->SetPositions(&pos, AM_SEEKING_AbsolutePositioning,
                                                           nullptr, 0),
                  S_OK);
        return renderer_.as<ICaptionShown>()->ShownLine();
    }

    ComPtr<IBaseFilter> parser_, renderer_;
};

TEST_F(Captions, TheCyrillicLineOfTheTimeShowsOverThePicture) {
    ASSERT_EQ(join_captions(u"\\bars.srt", 1), S_OK) << filter_names(graph_.get());
    ASSERT_EQ(parser_.as<ITCCaptionParser>()->SetCodePage(1251), S_OK);
    lay_out();
    key_only(RECT{0, 0, 800, 480});
    ASSERT_EQ(mode_->SetMode(record(0x81, 0, 0, 800, 480)), S_OK);
    EXPECT_EQ(shown_at(0.2), u"");
    EXPECT_EQ(shown_at(1.0), u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440");
    expect_golden("caption_over_video");
    EXPECT_EQ(shown_at(2.0),
              u"\u0412\u0442\u043E\u0440\u0430\u044F \u0441\u0442\u0440\u043E\u043A\u0430");
    EXPECT_EQ(shown_at(1.5), u"") << "between the lines";
    // The line follows its window when the window moves.
    auto lowest_white = [&] {
        auto image = shot();
        int lowest = -1;
        for (int y = 0; y < image.height; ++y)
            for (int x = 300; x < 500; ++x)
                if ((image.at(x, y) & 0xFFFFFF) == 0xFFFFFF) lowest = y;
        return lowest;
    };
    shown_at(1.0);
    int before = lowest_white();
    ASSERT_GT(before, 400);
    SetWindowPos(hwnd_, nullptr, 0, -40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    drain();
    shown_at(1.0);
    EXPECT_EQ(lowest_white(), before - 40);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    drain();
    // Over a lock screen (no key colour) the line does not show; a caption key of 0 hides it.
    key_only(RECT{0, 0, 0, 0});
    EXPECT_EQ(shot().at(400, 450) & 0xFFFFFF, 0x404850u);
    key_only(RECT{0, 0, 800, 480});
    renderer_.as<ITCCaptionRenderer>()->SetKeyColor(0);
    EXPECT_EQ(renderer_.as<ICaptionShown>()->ShownLine(), u"");
}

// Files the parser cannot give lines of: the player then plays without captions.
TEST_F(Captions, ASubRipFileWithoutLinesIsNotRendered) {
    write_caption("empty.srt", "no caption here\n00:00:99,000 --> 00:00:01,000\nbad time\n");
    EXPECT_EQ(join_captions(u"\\empty.srt", 1), VFW_E_CANNOT_RENDER);
}

TEST_F(Captions, AnSsaFileIsNotRendered) {
    write_caption("bars.ssa", "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n");
    EXPECT_EQ(join_captions(u"\\bars.ssa", 3), VFW_E_CANNOT_RENDER);
}

}  // namespace
