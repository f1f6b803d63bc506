// The helpers by which programs meet the unit's other programs: reports to windows found
// by title, the popup-text send and its time-out, and the shared REG_DWORD values.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ce/clock.h"
#include "ce/error.h"
#include "ce/pump.h"
#include "ce/registry.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

// A window with a title of the unit, owned and pumped by a thread of its own, like a peer
// program's window. Its handler runs `on_message` for every message.
class Peer {
public:
    using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool* handled)>;

    Peer(const char16_t* title, Handler handler)
        : handler_(std::move(handler)), thread_([this, title] { return make(title); }) {}
    HWND hwnd() const { return thread_.hwnd(); }

private:
    static LRESULT proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Peer*>(GetWindowLongPtrW(h, GWL_USERDATA));
        if (self && self->handler_) {
            bool handled = false;
            LRESULT r = self->handler_(h, msg, wp, lp, &handled);
            if (handled) return r;
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
    HWND make(const char16_t* title) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = u"ReportPeer";
        RegisterClassW(&wc);
        HWND h = CreateWindowExW(0, u"ReportPeer", title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
        SetWindowLongPtrW(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return h;
    }

    Handler handler_;
    ce::testing::WindowThread thread_;  // last: its window calls the handler
};

struct Seen {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

TEST(UnitReports, ReportsReachTheTitledWindowInOrderAndAreDroppedWhenItIsMissing) {
    EXPECT_FALSE(PostToWindow(ZAL_MAINMENU, UM_KEY_TOUCH_NOTIFY, 0, 0));
    BOOL found = TRUE;
    EXPECT_EQ(SendToWindow(ZAL_MAINMENU, UM_APP_ACTIVE_REPORT, 0, APP_ID_MUSIC, &found), 0);
    EXPECT_FALSE(found);

    std::mutex mu;
    std::vector<Seen> seen;
    Peer menu(ZAL_MAINMENU, [&](HWND, UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
        if (msg < WM_USER) return LRESULT{0};
        std::lock_guard g(mu);
        seen.push_back({msg, wp, lp});
        *handled = true;
        return LRESULT{7};
    });
    EXPECT_TRUE(PostToWindow(ZAL_MAINMENU, UM_TUNING_STATE, 1, APP_ID_RADIO));
    EXPECT_TRUE(PostToWindow(ZAL_MAINMENU, UM_TUNING_STATE, 0, APP_ID_RADIO));
    EXPECT_EQ(SendToWindow(ZAL_MAINMENU, UM_APP_ACTIVE_REPORT, 0, APP_ID_MUSIC, &found), 7);
    EXPECT_TRUE(found);
    // A sent message may overtake posted ones; the posts keep their own order.
    for (;; std::this_thread::yield()) {
        std::lock_guard g(mu);
        if (seen.size() >= 3) break;
    }
    std::lock_guard g(mu);
    std::vector<Seen> posts;
    for (auto& s : seen)
        if (s.msg == UM_TUNING_STATE) posts.push_back(s);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].wp, 1u);
    EXPECT_EQ(posts[1].wp, 0u);
    EXPECT_EQ(posts[1].lp, static_cast<LPARAM>(APP_ID_RADIO));
}

TEST(UnitReports, PopupTextArrivesAsOneCopyDataRecord) {
    std::vector<uint8_t> got;
    ULONG_PTR word = 0;
    Peer popup(ZAL_POPUPSCREEN, [&](HWND, UINT msg, WPARAM, LPARAM lp, bool* handled) {
        if (msg != WM_COPYDATA) return LRESULT{0};
        auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        word = cds->dwData;
        auto* bytes = static_cast<const uint8_t*>(cds->lpData);
        got.assign(bytes, bytes + cds->cbData);
        *handled = true;
        return LRESULT{TRUE};
    });
    EXPECT_TRUE(SendPopupTextTo(ZAL_POPUPSCREEN, APP_ID_RADIO, u"FM 87.50"));
    ASSERT_EQ(got.size(), sizeof(T_POPUP_TEXT));
    EXPECT_EQ(word, CDS_POPUP_TEXT);
    T_POPUP_TEXT record;
    std::memcpy(&record, got.data(), sizeof record);
    EXPECT_EQ(record.appId, APP_ID_RADIO);
    EXPECT_EQ(std::u16string(record.text), u"FM 87.50");
}

TEST(UnitReports, PopupTextIsNotSentWithoutAPopupScreen) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SendPopupText(nullptr, APP_ID_RADIO, u"FM 87.50"));
    EXPECT_FALSE(SendPopupTextTo(ZAL_POPUPSCREEN, APP_ID_MUSIC, u"song.mp3"));
    // A missing screen is not a failure worth a line.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("SendMessageTimeout"), std::string::npos);
}

TEST(UnitReports, PopupSendToAPeerThatNeverAnswersGivesUpAfter3000ms) {
    ce::clock::use_manual();
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    Peer popup(ZAL_POPUPSCREEN, [&](HWND, UINT msg, WPARAM, LPARAM, bool* handled) {
        if (msg != WM_COPYDATA) return LRESULT{0};
        entered = true;
        while (!release) std::this_thread::yield();
        *handled = true;
        return LRESULT{TRUE};
    });
    std::atomic<bool> done{false};
    BOOL ok = TRUE;
    testing::internal::CaptureStderr();
    std::thread sender([&] {
        ok = SendPopupText(popup.hwnd(), APP_ID_RADIO, u"FM 87.50");
        done = true;
    });
    while (!entered || ce::clock::sleepers() == 0) std::this_thread::yield();
    ce::clock::advance(POPUP_SEND_TIMEOUT_MS - 1);
    EXPECT_FALSE(done.load());
    ce::clock::advance(1);
    sender.join();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(log.find("[Main] ERROR: InfoBar > SendMessageTimeout resultCode = 0"),
              std::string::npos)
        << log;
    release = true;
}

// ---- Shared REG_DWORD values -----------------------------------------------------------

constexpr const char16_t* kKey = u"SOFTWARE\\ZAL\\SYSTEM\\SystemInfo";

enum class Stored { Nothing, KeyOnly, Dword, String, Binary4, Binary2 };

struct ReadCase {
    const char* name;
    Stored stored;
    bool ok;
    DWORD value;  // what the reader gives (the caller's 0x5A5A when refused)
};

class SharedDwordRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SharedDwordRead, AcceptsOnlyAFourByteDword) {
    const ReadCase& c = GetParam();
    HKEY h = nullptr;
    if (c.stored != Stored::Nothing) {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &h,
                                  nullptr),
                  ERROR_SUCCESS);
    }
    DWORD dword = 1049;
    const char16_t text[] = u"1049";
    const BYTE four[] = {0x19, 0x04, 0, 0};
    switch (c.stored) {
        case Stored::Dword:
            RegSetValueExW(h, u"Sys_Display_GUI_Lang", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&dword), 4);
            break;
        case Stored::String:
            RegSetValueExW(h, u"Sys_Display_GUI_Lang", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(text), sizeof text);
            break;
        case Stored::Binary4:
            RegSetValueExW(h, u"Sys_Display_GUI_Lang", 0, REG_BINARY, four, 4);
            break;
        case Stored::Binary2:
            RegSetValueExW(h, u"Sys_Display_GUI_Lang", 0, REG_BINARY, four, 2);
            break;
        default:
            break;
    }
    if (h) RegCloseKey(h);
    DWORD got = 0x5A5A;
    EXPECT_EQ(ReadSharedDword(kKey, REG_SYS_DISPLAY_GUI_LANG, &got), c.ok ? TRUE : FALSE);
    EXPECT_EQ(got, c.value);
    EXPECT_EQ(ReadSharedDwordOr(kKey, REG_SYS_DISPLAY_GUI_LANG, 77), c.ok ? c.value : 77u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SharedDwordRead,
    ::testing::Values(ReadCase{"missing_key", Stored::Nothing, false, 0x5A5A},
                      ReadCase{"missing_value", Stored::KeyOnly, false, 0x5A5A},
                      ReadCase{"dword", Stored::Dword, true, 1049},
                      ReadCase{"string", Stored::String, false, 0x5A5A},
                      ReadCase{"four_binary_bytes", Stored::Binary4, false, 0x5A5A},
                      ReadCase{"short_binary", Stored::Binary2, false, 0x5A5A}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SharedDwordWrite, CreatesTheKeyAndReplacesAValueOfAnotherType) {
    constexpr const char16_t* key = u"SOFTWARE\\ZAL\\SYSTEM\\Fresh";
    EXPECT_TRUE(WriteSharedDword(key, REG_APP_SHOW, 1));
    DWORD v = 0;
    EXPECT_TRUE(ReadSharedDword(key, REG_APP_SHOW, &v));
    EXPECT_EQ(v, 1u);

    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_WRITE, &h), ERROR_SUCCESS);
    const char16_t text[] = u"x";
    RegSetValueExW(h, u"Video_Mode", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegCloseKey(h);
    EXPECT_FALSE(ReadSharedDword(key, REG_VIDEO_MODE, &v));
    EXPECT_TRUE(WriteSharedDword(key, REG_VIDEO_MODE, 0));
    EXPECT_TRUE(ReadSharedDword(key, REG_VIDEO_MODE, &v));
    EXPECT_EQ(v, 0u);
}

}  // namespace
