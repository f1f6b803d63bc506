// The popup screen stand-in as a process: a popup text shown over everything and logged,
// records of the wrong shape refused, hidden again after its time, and a late answer that
// runs into the senders' 3000 ms time-out on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "PopupScreen.h"
#include "ce/clock.h"
#include "ce/error.h"
#include "ce/gdi_image.h"
#include "ce/ui_control.h"
#include "ce/winuser.h"
#include "standin_process.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

using namespace standin::test;

namespace {

class PopupProcess : public ::testing::Test {
protected:
    void SetUp() override { RegisterWindowMessageW(u"HU_TEST_HOST"); }
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--log", log_.string(), "--control"};
        args.insert(args.end(), extra.begin(), extra.end());
        popup_ = std::make_unique<StandinProcess>(POPUPSCREEN_EXE, args);
        ASSERT_EQ(popup_->command("ping"), "ok");
        hwnd_ = FindWindowW(nullptr, ZAL_POPUPSCREEN);
        ASSERT_NE(hwnd_, nullptr);
    }
    LRESULT send_record(ULONG_PTR data, const void* bytes, DWORD size, BOOL* ok = nullptr) {
        COPYDATASTRUCT cds{data, size, const_cast<void*>(bytes)};
        DWORD_PTR r = 0;
        BOOL sent = SendMessageTimeoutW(hwnd_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                        SMTO_NORMAL, POPUP_SEND_TIMEOUT_MS, &r);
        if (ok) *ok = sent;
        return static_cast<LRESULT>(r);
    }
    // Text pixels (near white) inside the box on a screenshot of the unit's screen.
    int white_pixels_in_box() {
        auto path = scratch("screen.png");
        if (!ce::ui::control::shot(path)) return -1;
        auto img = ce::gdi::read_png(path);
        if (!img) return -1;
        int n = 0;
        RECT b = popupscreen::kBoxRect;
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x)
                if ((img->at(x, y) & 0xF0F0F0) == 0xF0F0F0) ++n;
        return n;
    }
    bool wait_visible(bool visible) {
        for (int i = 0; i < 2000 && (IsWindowVisible(hwnd_) != 0) != visible; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return (IsWindowVisible(hwnd_) != 0) == visible;
    }

    std::filesystem::path log_ = scratch("popupscreen.jsonl");
    std::unique_ptr<StandinProcess> popup_;
    HWND hwnd_ = nullptr;
};

TEST_F(PopupProcess, APopupTextIsShownOverEverythingAndLogged) {
    start();
    EXPECT_FALSE(IsWindowVisible(hwnd_));
    EXPECT_EQ(white_pixels_in_box(), 0);
    T_POPUP_TEXT record;
    MakePopupText(record, APP_ID_RADIO, u"FM 101.70 MHz Радио");
    BOOL ok = FALSE;
    EXPECT_EQ(send_record(CDS_POPUP_TEXT, &record, sizeof record, &ok), 1);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(wait_visible(true));
    bool topmost = false;
    for (const auto& w : ce::ui::control::windows())
        if (w.hwnd == hwnd_) topmost = w.exstyle & WS_EX_TOPMOST;
    EXPECT_TRUE(topmost);
    int text = 0;
    for (int i = 0; i < 200 && (text = white_pixels_in_box()) < 100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(text, 100) << "no text on the screen";

    auto line = wait_for_line(log_, fields_are({{"msg", "WM_COPYDATA"}}));
    ASSERT_TRUE(line);
    auto payload = json_field(*line, "payload").value_or("");
    EXPECT_NE(payload.find("\"appId\":1"), std::string::npos) << payload;
    EXPECT_NE(payload.find("\"text\":\"FM 101.70 MHz Радио\""), std::string::npos) << payload;
}

TEST_F(PopupProcess, RecordsOfTheWrongShapeAreRefused) {
    start();
    T_POPUP_TEXT record;
    MakePopupText(record, APP_ID_MUSIC, u"Track 7");
    EXPECT_EQ(send_record(CDS_POPUP_TEXT, &record, 10), 0);
    EXPECT_EQ(send_record(CDS_POPUP_TEXT, &record, sizeof record - 2), 0);
    EXPECT_EQ(send_record(3, &record, sizeof record), 0);
    EXPECT_EQ(send_record(CDS_POPUP_TEXT, nullptr, 0), 0);
    ASSERT_EQ(popup_->command("ping"), "ok");
    EXPECT_FALSE(IsWindowVisible(hwnd_));
    auto refused = wait_for_line(log_, [](const std::string& l) {
        return l.find("\"error\":\"T_POPUP_TEXT of 10 bytes (524 expected)\"") != std::string::npos;
    });
    EXPECT_TRUE(refused);
}

TEST_F(PopupProcess, ThePopupHidesAgainAfterItsTimeOnTheProgramsClock) {
    start();
    ASSERT_EQ(popup_->command("clock manual"), "ok");
    T_POPUP_TEXT record;
    MakePopupText(record, APP_ID_VIDEO, u"Video locked while driving");
    ASSERT_EQ(send_record(CDS_POPUP_TEXT, &record, sizeof record), 1);
    ASSERT_TRUE(wait_visible(true));
    ASSERT_EQ(popup_->command("clock advance 2999"), "ok 2999");
    ASSERT_EQ(popup_->command("ping"), "ok");
    EXPECT_TRUE(IsWindowVisible(hwnd_));
    ASSERT_EQ(popup_->command("clock advance 1"), "ok 3000");
    EXPECT_TRUE(wait_visible(false));
}

TEST_F(PopupProcess, ALateAnswerRunsIntoTheSendersTimeOut) {
    start({"--reply-delay", "5000"});
    ASSERT_EQ(popup_->command("clock manual"), "ok");
    ce::clock::use_manual();
    T_POPUP_TEXT record;
    MakePopupText(record, APP_ID_RADIO, u"87.50");
    std::atomic<bool> done{false};
    BOOL sent = TRUE;
    DWORD error = 0;
    std::thread sender([&] {
        COPYDATASTRUCT cds{CDS_POPUP_TEXT, sizeof record, &record};
        DWORD_PTR r = 0;
        sent = SendMessageTimeoutW(hwnd_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                                   SMTO_NORMAL, POPUP_SEND_TIMEOUT_MS, &r);
        error = GetLastError();
        done = true;
    });
    // The popup screen holds the record now; the sender waits on this process's clock.
    ASSERT_TRUE(wait_for_line(log_, fields_are({{"msg", "WM_COPYDATA"}})));
    while (ce::clock::sleepers() == 0) std::this_thread::yield();
    ce::clock::advance(POPUP_SEND_TIMEOUT_MS - 1);
    EXPECT_FALSE(done.load());
    ce::clock::advance(1);
    sender.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_TIMEOUT));

    // Its late answer is dropped; once it answers at once again, a send gets 1.
    ASSERT_EQ(popup_->command("clock advance 5000"), "ok 5000");
    ASSERT_EQ(popup_->command("delay 0"), "ok");
    ce::clock::use_real();
    EXPECT_EQ(send_record(CDS_POPUP_TEXT, &record, sizeof record), 1);
}

}  // namespace
