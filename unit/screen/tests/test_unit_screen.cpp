// The window server as its own program, driven by unitctl as people and scripts drive it.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "ce/runtime.h"
#include "ce/ui_server.h"
#include "ce/unit_keys.h"
#include "ce/pump.h"
#include "ce/window_surface.h"
#include "ce/winuser.h"
#include "screen_fixture.h"

using namespace screentest;

namespace {

// A thread of this process with a message loop and a window of its own.
class WindowThread {
public:
    // The callable handed to the helper registers the class, makes the window and returns its
    // handle. It holds its own copies of `title` and `r`, but `title` is only a pointer, so the
    // text must outlive the call; the tests pass literals.
    WindowThread(const char16_t* title, RECT r)
        : thread_([title, r] {
              WNDCLASSW wc{};
              // A window procedure is a plain function pointer, so this lambda can capture
              // nothing. That is why whatever it records goes into static members.
              wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                  // The reply depends on the argument: 20 gives 2 * 20 + 1 = 41, so a sender that
                  // prints 41 has had its wparam delivered and the result brought back.
                  if (msg == WM_USER + 1) return static_cast<LRESULT>(2 * wp + 1);
                  // Numbers from 0xC000 up are the ones RegisterWindowMessageW hands out, so
                  // private messages such as WM_USER + 1 are not recorded here.
                  if (msg >= 0xC000) last_registered = msg, last_wparam = wp;
                  // MessageBoxW returns only when the box is answered, so this handler stays
                  // inside the call until then. `box_answer` is 0 up to that moment, and no button
                  // has the id 0.
                  if (msg == WM_USER + 2)
                      box_answer = MessageBoxW(h, u"Delete all?", u"Phone book", MB_YESNO);
                  // The range takes in move, left button down and left button up, which have
                  // consecutive numbers. The casts to int16_t keep the sign of a coordinate:
                  // 0xFFFF is stored as -1, not 65535. For key messages x and y are just the two
                  // halves of lparam.
                  if ((msg >= WM_MOUSEMOVE && msg <= WM_LBUTTONUP) || msg == WM_KEYDOWN ||
                      msg == WM_KEYUP) {
                      std::lock_guard guard(input_mu);
                      input.push_back({msg, wp, static_cast<int16_t>(LOWORD(lp)),
                                       static_cast<int16_t>(HIWORD(lp))});
                  }
                  return DefWindowProcW(h, msg, wp, lp);
              };
              wc.lpszClassName = u"ScreenTest";
              // The result is ignored because tests make several of these windows in one process:
              // a later registration of the same name finds the class already there, with this
              // same procedure.
              RegisterClassW(&wc);
              // `r` holds edges, while the call wants a size: {10, 20, 110, 220} becomes a window
              // of 100 x 200 at 10,20.
              return CreateWindowExW(0, u"ScreenTest", title, WS_POPUP | WS_VISIBLE, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr,
                                     nullptr);
          }) {}
    HWND hwnd() const { return thread_.hwnd(); }
    // These statics are shared by every window of this class and outlast each one. Only `input`
    // has a function here to empty it.
    static inline std::atomic<UINT> last_registered{0};
    static inline std::atomic<WPARAM> last_wparam{0};
    static inline std::atomic<int> box_answer{0};
    // The defaulted comparison lets a test compare a whole recorded sequence with the expected one
    // in a single EXPECT_EQ.
    struct Input {
        UINT msg;
        WPARAM wparam;
        int x, y;  // client coordinates of touches
        bool operator==(const Input&) const = default;
    };
    static inline std::mutex input_mu;
    static inline std::vector<Input> input;
    // The input that reached the window once `count` messages arrived (or the limit passed).
    static std::vector<Input> wait_input(size_t count) {
        // The lock is taken anew for each check and released between them, so the window's thread
        // can add messages while this one waits. The count is a minimum: a timeout or a surplus
        // shows up as a different vector in the caller's comparison.
        ce::testing::wait_until([count] {
            std::lock_guard guard(input_mu);
            return input.size() >= count;
        });
        std::lock_guard guard(input_mu);
        return input;
    }
    // Call this before the command under test, or messages of an earlier step count towards the
    // next `wait_input`.
    static void clear_input() {
        std::lock_guard guard(input_mu);
        input.clear();
    }

private:
    ce::testing::WindowThread thread_;
};

TEST_F(UnitScreen, UnitctlListsSendsPostsAndWaitsForWindows) {
    WindowThread popup(u"ZAL_POPUPSCREEN", {10, 20, 110, 220});
    auto list = unitctl("windows");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("\"ZAL_POPUPSCREEN\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("10,20,110,220"), std::string::npos) << list.out;

    // 0x401 is WM_USER + 1, the message the window procedure answers with 2 * wparam + 1.
    auto sent = unitctl("send ZAL_POPUPSCREEN 0x401 20 0");
    EXPECT_EQ(sent.status, 0);
    EXPECT_EQ(sent.out, "41\n");

    EXPECT_EQ(unitctl("post ZAL_POPUPSCREEN ZAL_SYSTEM_PROC 7 1").status, 0);
    // Registering the same name again yields the same number, so the test can learn which message
    // unitctl posted by name.
    UINT number = RegisterWindowMessageW(u"ZAL_SYSTEM_PROC");
    // A post does not wait for the window to handle the message, unlike the send above, so the
    // arrival has to be waited for.
    ce::testing::wait_until([number] { return WindowThread::last_registered == number; });
    EXPECT_EQ(WindowThread::last_registered.load(), number);
    EXPECT_EQ(WindowThread::last_wparam.load(), 7u);

    EXPECT_EQ(unitctl("send NOBODY 0x401 0 0").status, 1);
    EXPECT_EQ(unitctl("wait-window NOBODY 0.1").status, 1);
    // The window appears only 100 ms after the thread starts, so wait-window may have to wait for
    // it. It then stays for 2 s, to be there when the command looks.
    std::thread later([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        WindowThread w(u"ZAL_LOADER", {0, 0, 10, 10});
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    });
    EXPECT_EQ(unitctl("wait-window ZAL_LOADER 10").status, 0);
    later.join();
}

// A unit still starting: wait-window waits for its window server too, within its seconds.
TEST(UnitStarting, WaitWindowWaitsForTheWindowServerToo) {
    // This test uses no fixture, so no server has been started yet. Status 3 tells that case from
    // status 1, which a missing window gives while a server runs.
    auto none = unitctl("wait-window ZAL_LOADER 0.2");
    EXPECT_EQ(none.status, 3);
    EXPECT_NE(none.out.find("no window server runs"), std::string::npos) << none.out;

    Result waited{-1, ""};
    std::thread waiter([&] { waited = unitctl("wait-window ZAL_LOADER 60"); });
    // Gives the waiting command time to start and find no server before one is launched.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const pid_t server = start_server();
    // The outcome is kept and asserted only at the end: an ASSERT here would return with `waiter`
    // still joinable, which ends the whole program, and would leave the server running.
    const bool ready = server > 0 && wait_ready(server);
    if (ready) {
        WindowThread loader(u"ZAL_LOADER", {0, 0, 10, 10});
        // Joined inside this block so that the window still exists while the command looks for it;
        // `waited` may be read only after the join.
        waiter.join();
    } else {
        waiter.join();  // its 60 s run out
    }
    stop_server(server);
    ASSERT_TRUE(ready) << "unit-screen did not come up";
    EXPECT_EQ(waited.status, 0) << waited.out;
    EXPECT_EQ(waited.out.rfind("0x", 0), 0u) << waited.out;  // the window's handle
}

TEST_F(UnitScreen, ASecondServerForTheSameUnitRefusesToStart) {
    pid_t second = start_server();
    ASSERT_GT(second, 0);
    int st = 0;
    // Blocks until the second server exits, and reaps it. The exit code in `st` has a meaning only
    // if WIFEXITED holds.
    waitpid(second, &st, 0);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
}

TEST_F(UnitScreen, MessageBoxesAreListedAndAnsweredByUnitctl) {
    WindowThread owner(u"ZAL_BLUETOOTH", {0, 0, 800, 480});
    // Posted, not sent: the handler does not return until the box is answered, and the answer
    // comes from this same test further down.
    PostMessageW(owner.hwnd(), WM_USER + 2, 0, 0);
    Result boxes{};
    for (int i = 0; i < 500; ++i) {
        boxes = unitctl("boxes");
        if (boxes.out.find("open") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(boxes.out.find("open YESNO \"Phone book\" \"Delete all?\""), std::string::npos)
        << boxes.out;
    // A YESNO box has no OK button, so this answer is refused and the box stays open for the next
    // one.
    EXPECT_EQ(unitctl("answer-box ok").status, 1);
    EXPECT_EQ(unitctl("answer-box yes").status, 0);
    ce::testing::wait_until([] { return WindowThread::box_answer != 0; });
    EXPECT_EQ(WindowThread::box_answer.load(), IDYES);
}

TEST_F(UnitScreen, UnitctlAnswersTheFileChooserRefusingPathsOutsideTheFilterOrTheRoot) {
    std::filesystem::create_directories(ce::runtime::root_dir() / "SDMMC Card");
    std::FILE* f = std::fopen((ce::runtime::root_dir() / "SDMMC Card" / "1.gps").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_NE(unitctl("answer-open cancel").out.find("no file chooser"), std::string::npos);
    WCHAR file[MAX_PATH] = {};
    std::atomic<int> chosen{-1};
    // GetOpenFileNameW blocks until the chooser is answered, so it needs a thread of its own while
    // the test plays the user.
    std::thread chooser([&] {
        OPENFILENAMEW ofn{};
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        // The filter is a list of pairs, description then patterns, closed by an empty string; the
        // literal's own terminator supplies that last NUL.
        ofn.lpstrFilter = u"GPS Log File (*.gps;*.txt)\0*.gps;*.txt\0";
        ofn.lpstrDefExt = u"gps";
        chosen = GetOpenFileNameW(&ofn);
    });
    Result r{};
    // The loop waits for the chooser to open by trying an answer that must be refused. The refusal
    // leaves the chooser open for the answers that follow.
    for (int i = 0; i < 500; ++i) {
        r = unitctl("answer-open '\\SDMMC Card\\1.nmea'");
        if (r.out.find("no file chooser") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not of a type the chooser shows"), std::string::npos) << r.out;
    // The extension is an allowed one, so only the step above the root can be the reason for the
    // refusal.
    r = unitctl("answer-open '\\..\\1.gps'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("not a path of the unit"), std::string::npos) << r.out;
    EXPECT_EQ(unitctl("answer-open '\\SDMMC Card\\1'").status, 0) << "the default extension";
    chooser.join();
    EXPECT_EQ(chosen.load(), TRUE);
    EXPECT_EQ(std::u16string(file), u"\\SDMMC Card\\1.gps");
}

TEST_F(UnitScreen, UnitctlListsTheBeepsAsked) {
    MessageBeep(MB_ICONERROR);
    MessageBeep(0xFFFFFFFF);
    auto r = unitctl("beeps");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(" ERROR 0x10\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" SIMPLE 0xffffffff\n"), std::string::npos) << r.out;
}

// Failures return values above 0xFFFFFF, which no RGB pixel can equal: 0xFFFFFFFF for an
// unreadable file, 0xFFFFFFFE for a picture that is not 800 x 480.
uint32_t pixel_at(const std::filesystem::path& file, int x, int y) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, file.c_str())) return 0xFFFFFFFF;
    img.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE works from the chosen format, so `format` has to be set first.
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
    if (img.width != 800 || img.height != 480) return 0xFFFFFFFE;
    const uint8_t* p = px.data() + (size_t(y) * 800 + x) * 3;
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

TEST_F(UnitScreen, AShotShowsTheVisibleWindowsInTheirOrder) {
    auto paint = [](HWND h, uint32_t colour) {
        auto px = ce::ui::window_pixels(h);
        for (int i = 0; i < px.height * px.stride; ++i) px.pixels[i] = colour;
        ce::ui::pixels_changed(h, RECT{0, 0, px.width, px.height});
    };
    WindowThread below(u"BELOW", {100, 100, 300, 300});
    // The two overlap from 200 to 300 both ways. So 150,150 lies in the lower window alone,
    // 250,250 in both, and 10,10 in neither, where the shot is black.
    WindowThread above(u"ABOVE", {200, 200, 400, 400});
    paint(below.hwnd(), 0x00FF0000);
    paint(above.hwnd(), 0x000000FF);
    auto file = ce::runtime::root_dir() / "shot.png";
    ASSERT_EQ(unitctl("shot " + file.string()).status, 0);
    EXPECT_EQ(pixel_at(file, 10, 10), 0x000000u);
    EXPECT_EQ(pixel_at(file, 150, 150), 0xFF0000u);
    EXPECT_EQ(pixel_at(file, 250, 250), 0x0000FFu);
    ShowWindow(above.hwnd(), SW_HIDE);
    ASSERT_EQ(unitctl("shot " + file.string()).status, 0);
    EXPECT_EQ(pixel_at(file, 250, 250), 0xFF0000u);
}

TEST_F(UnitScreen, UnitctlTapsReachTheWindowUnderThePoint) {
    WindowThread w(u"TAPPED", {50, 50, 150, 150});
    auto r = unitctl("tap 60 60");
    EXPECT_EQ(r.status, 0);
    char expect[64];
    std::snprintf(expect, sizeof expect, "\"TAPPED\" (0x%llx)\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w.hwnd())));
    EXPECT_EQ(r.out, expect);
    r = unitctl("tap 700 400");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "nothing there\n");
}

namespace more {

using Input = WindowThread::Input;

TEST_F(UnitScreen, UnitctlTouchFormsArriveAsTouchesInClientCoordinates) {
    WindowThread w(u"TOUCHED", {50, 50, 150, 150});
    struct Case {
        const char* args;
        std::vector<Input> expect;
    };
    // Expected positions are screen positions less the window's corner at 50,50. The drag covers
    // 24 pixels in three moves of 8: 18, 26, 34. The down, move and up cases form one gesture over
    // three commands, so their order matters.
    const Case cases[] = {
        {"touch 60 60", {{WM_LBUTTONDOWN, MK_LBUTTON, 10, 10}, {WM_LBUTTONUP, 0, 10, 10}}},
        {"touch 60 70 tap", {{WM_LBUTTONDOWN, MK_LBUTTON, 10, 20}, {WM_LBUTTONUP, 0, 10, 20}}},
        {"touch 61 62 down", {{WM_LBUTTONDOWN, MK_LBUTTON, 11, 12}}},
        {"touch 70 80 move", {{WM_MOUSEMOVE, MK_LBUTTON, 20, 30}}},
        {"touch up 70 80", {{WM_LBUTTONUP, 0, 20, 30}}},
        {"touch 60 60 drag 84 60",
         {{WM_LBUTTONDOWN, MK_LBUTTON, 10, 10},
          {WM_MOUSEMOVE, MK_LBUTTON, 18, 10},
          {WM_MOUSEMOVE, MK_LBUTTON, 26, 10},
          {WM_MOUSEMOVE, MK_LBUTTON, 34, 10},
          {WM_LBUTTONUP, 0, 34, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        WindowThread::clear_input();
        EXPECT_EQ(unitctl(c.args).status, 0);
        EXPECT_EQ(WindowThread::wait_input(c.expect.size()), c.expect);
    }
    for (const char* bad : {"touch 60", "touch 60 60 drag 1", "touch 60 60 sideways", "touch x 1"})
        EXPECT_EQ(unitctl(bad).status, 2) << bad;
}

TEST_F(UnitScreen, UnitctlKeysAreNamedAfterTheUnitsKeys) {
    WindowThread w(u"KEYED", {0, 0, 800, 480});
    SetForegroundWindow(w.hwnd());
    struct Case {
        const char* args;
        UINT vk;
    };
    // No main menu here: the unit's keys, too, reach the window in front. Names are matched
    // without case, and '_' stands for '-'.
    using ce::ui::keys::by_name;
    // A bare digit is a host key, so `2` means preset2, while a hexadecimal number is a key code
    // as it stands: 0x42 is 'B'.
    for (const Case& c :
         {Case{"key SEEK_UP", by_name("seek-up")->vk}, Case{"key preset3", by_name("preset3")->vk},
          Case{"key Numpad-Close", by_name("numpad-close")->vk}, Case{"key 0x42", 'B'},
          // The host keys of the SDL screen, as --help lists them beside the names.
          Case{"key 2", by_name("preset2")->vk}, Case{"key Up", by_name("tune-up")->vk},
          Case{"key pagedown", by_name("preset-down")->vk},
          // The number pad's 1 is the preset key of that digit.
          Case{"key digit1", by_name("preset1")->vk}}) {
        SCOPED_TRACE(c.args);
        WindowThread::clear_input();
        auto r = unitctl(c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("\"KEYED\""), std::string::npos) << r.out;
        auto got = WindowThread::wait_input(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(got[0].wparam, c.vk);
        EXPECT_EQ(got[1].msg, static_cast<UINT>(WM_KEYUP));
    }
    // A name that is no key is answered with the keys' names, not the whole usage.
    for (const char* bad : {"key NO_SUCH_KEY", "key 66", "key 0x100", "key digit11"}) {
        // 66 is the same number as the accepted 0x42, but is refused in decimal; 0x100 is one past
        // the largest one-byte key code.
        auto r = unitctl(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.out.find("the unit's keys: menu, "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("usage: unitctl"), std::string::npos) << r.out;
    }
    // Here the key is good and the action is not, so the full usage is the expected answer.
    auto sideways = unitctl("key preset2 sideways");
    EXPECT_EQ(sideways.status, 2);
    EXPECT_NE(sideways.out.find("usage: unitctl"), std::string::npos) << sideways.out;
}

TEST_F(UnitScreen, AWindowShotIsThatWindowsWholeSurfaceEvenWhereCovered) {
    auto paint = [](HWND h, uint32_t colour) {
        auto px = ce::ui::window_pixels(h);
        for (int i = 0; i < px.height * px.stride; ++i) px.pixels[i] = colour;
        ce::ui::pixels_changed(h, RECT{0, 0, px.width, px.height});
    };
    WindowThread below(u"BELOW", {100, 100, 300, 250});
    // Covers the whole screen, so any pixel taken from the composed picture would be blue instead
    // of red. The title is also given in lower case below, and still has to match.
    WindowThread above(u"ABOVE", {0, 0, 800, 480});
    paint(below.hwnd(), 0x00FF0000);
    paint(above.hwnd(), 0x000000FF);
    auto file = ce::runtime::root_dir() / "below.png";
    ASSERT_EQ(unitctl("shot --window below " + file.string()).status, 0);
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, file.c_str()));
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
    EXPECT_EQ(img.width, 200u);
    EXPECT_EQ(img.height, 150u);
    // Three bytes make a pixel, so i / 3 is its index; ASSERT stops at the first wrong one instead
    // of reporting up to 30000.
    for (size_t i = 0; i < px.size(); i += 3)
        ASSERT_EQ((px[i] << 16) | (px[i + 1] << 8) | px[i + 2], 0xFF0000) << "pixel " << i / 3;
    EXPECT_EQ(unitctl("shot --window NOBODY " + file.string()).status, 1);
}

}  // namespace more

}  // namespace
