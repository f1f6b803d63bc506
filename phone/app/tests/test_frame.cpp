// Kept whole past 800 lines: one fixture (the frame on the manual clock) and the cases it serves.
// The phone's frame in this process, on the manual clock, over the simulated module on
// "COM2:" and the simulated board driver: the module's start-up settings, a connection,
// an incoming call while hidden, the mirroring client's pairing, and what reaches the
// module and the main menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BoardGpioSim.h"
#include "BtLink.h"
#include "BtModuleHost.h"
#include "BtScreens.h"
#include "MainFrm.h"
#include "ce/clock.h"
#include "ce/devices.h"
#include "ce/gdi_golden.h"
#include "ce/runtime.h"
#include "ce/testing.h"
#include "ce/window_surface.h"
#include "ce/registry.h"
#include "ce/state_file.h"
#include "ce/storage.h"
#include "ce/text.h"
#include "ce/winuser.h"
#include "system/BoardGpio.h"
#include "system/BtLog.h"
#include "system/UnitProtocol.h"

using namespace btlink;
using namespace unit::sim;

namespace {

const BtAddr kPhone{0x0A, 0x1B, 0x00, 0xFF, 0x01, 0x20};

struct Got {
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    bool operator==(const Got&) const = default;
};
std::vector<Got> g_menu;
std::vector<Got> g_mirror;

LRESULT MenuProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_USER && msg < 0xC000) {
        g_menu.push_back({msg, wp, lp});
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

LRESULT MirrorProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_VUZIVAD_BT_STATUS) {
        g_mirror.push_back({msg, wp, lp});
        return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

struct Sent {
    uint64_t t;
    std::string line;
};

class PhoneFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ce::clock::use_manual();
        CreateDirectoryW(u"\\Temp", nullptr);
        CreateDirectoryW(u"\\NAND Flash", nullptr);
        WNDCLASSW wc{};
        wc.lpfnWndProc = MenuProc;
        wc.lpszClassName = u"PhoneTestMenu";
        RegisterClassW(&wc);
        m_hMenu = CreateWindowExW(0, u"PhoneTestMenu", ZAL_MAINMENU, WS_POPUP, 0, 0, 1, 1, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(m_hMenu, nullptr);
        // While the frame pauses in Sleep (a key's press and release, the settings chain's
        // 50 ms), this thread cannot move the clock: a helper moves it then, a millisecond
        // at a time, until the pause is over.
        m_clock = std::thread([this] {
            while (!m_stop) {
                if (m_dispatching && ce::clock::sleepers() > m_baseline) {
                    ce::clock::advance(1);
                    // Give the sleeper its chance to wake before the next millisecond.
                    for (int i = 0; i < 50 && ce::clock::sleepers() > m_baseline; ++i)
                        std::this_thread::sleep_for(std::chrono::microseconds(100));
                } else {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            }
        });
    }
    void TearDown() override {
        if (m_pFrame && IsWindow(m_hFrame)) {
            m_baseline = 0;
            m_dispatching = true;
            SendMessageW(m_hFrame, WM_CLOSE, 0, 0);
            m_dispatching = false;
        }
        BT_ClosePort();
        m_stop = true;
        m_clock.join();
        btlink::SetLogSink(nullptr);
        m_host.reset();
        ce::devices::unregister_simulator("zal1");
        DestroyWindow(m_hMenu);
        if (m_hMirror) DestroyWindow(m_hMirror);
    }

    // The phone's images, as the unit has them.
    static void InstallSkins() {
        namespace fs = std::filesystem;
        const fs::path to = ce::runtime::root_dir() / "ZAL" / "System" / "IMG_0";
        fs::create_directories(to);
        for (const char* folder : {"PUBLIC", "phone"})
            fs::copy(fs::path(HU_SKIN_IMG_ROOT) / folder, to / folder, fs::copy_options::recursive);
    }
    // The window's picture above the unit's status strip, which shows the time of day.
    ce::gdi::Image Shot(HWND hTop) {
        Run(50);
        ce::ui::PixelBuffer pb = ce::ui::window_pixels(hTop);
        return ce::gdi::image_of({pb.pixels, pb.width, std::min(pb.height, 449), pb.stride});
    }
    static ::testing::AssertionResult MatchesGolden(const std::string& name,
                                                    const ce::gdi::Image& image) {
        auto problem = ce::gdi::compare_golden(
            ce::testing::source_dir() / "phone/app/tests/golden" / (name + ".png"), image, 48);
        if (!problem) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name << ": " << *problem;
    }

    void Start(bool newFirmware = true, bool paired = true, bool pbap = true,
               std::string book = {}) {
        for (const WCHAR* key : {REG_KEY_VERSION, REG_KEY_FACTORYINFO}) {
            HKEY k;
            ASSERT_EQ(
                RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, 0, nullptr, &k, nullptr),
                ERROR_SUCCESS);
            RegCloseKey(k);
        }
        BtModuleConfig cfg;
        cfg.new_firmware = newFirmware;
        if (paired) cfg.paired.push_back(kPhone);
        BtPhone phone;
        phone.addr = kPhone;
        phone.name = "Demo phone";
        phone.pbap = pbap;
        phone.books[0] =
            book.empty()
                ? "BEGIN:VCARD\r\nN:Dufner;Hans;;;\r\nTEL;CELL:01012345678\r\nEND:VCARD\r\n"
                : book;
        cfg.phones.push_back(phone);
        BtPhone second;  // in reach, not paired: it pairs from its own menu
        second.addr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        second.name = "Second phone";
        second.connects_after_pairing = true;
        cfg.phones.push_back(second);
        m_host = BtModuleHost::start(u"COM2:", cfg);
        ASSERT_TRUE(m_host);
        m_host->set_sink([this](const std::string& line) {
            std::lock_guard guard(m_lock);
            m_sent.push_back({ce::clock::now_ms(), line});
        });
        m_gpio = std::make_shared<unit::dev::BoardGpioSim>();
        ce::devices::register_simulator("zal1", m_gpio->factory());
        ASSERT_EQ(ce::devices::bind(u"ZAL1:", u"sim:zal1"), 0);
        m_gpio->add_listener(GPIO_PORT_BT_RESET, GPIO_MASK_BT_RESET,
                             [this](const unit::dev::GpioEdge& e) {
                                 if (e.high) m_host->reset();
                             });
        m_pFrame = new CMainFrame;
        ASSERT_TRUE(m_pFrame->LoadFrame(BT_FRAME_RESOURCE, WS_OVERLAPPEDWINDOW));
        m_hFrame = m_pFrame->GetSafeHwnd();
        m_pFrame->ShowWindow(SW_HIDE);
    }

    // Runs this thread's messages and the clock: `ms` milliseconds in steps of 10, each
    // step's messages and the link's answers handled before the next.
    void Run(uint64_t ms, uint64_t step = 10) {
        for (uint64_t t = 0; t < ms; t += step) {
            Pump();
            ce::clock::advance(step);
            Pump();
        }
    }
    // Two rounds with a short pause between: a bounded round, not a wait for a condition.
    // The simulated module answers on a thread of its own over "COM2:", with nothing this
    // thread could wait on; the pause lets an answer to what the first round sent arrive.
    void Pump() {
        for (int round = 0; round < 2; ++round) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (m.hwnd == m_hFrame && m.message == WM_TIMER) {
                    std::lock_guard guard(m_lock);
                    m_timers.push_back({ce::clock::now_ms(), std::to_string(m.wParam)});
                }
                if (m.hwnd == m_hFrame && m.message == WM_BT_STATE) {
                    std::lock_guard guard(m_lock);
                    m_states.push_back({ce::clock::now_ms(),
                                        std::to_string(m.wParam) + ":" + std::to_string(m.lParam)});
                }
                m_baseline = ce::clock::sleepers();  // the link's own waits
                m_dispatching = true;
                TranslateMessage(&m);
                DispatchMessageW(&m);
                m_dispatching = false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }
    // Runs until `done` holds, at most `ms` of the manual clock.
    bool RunUntil(const std::function<bool()>& done, uint64_t ms = 10000, uint64_t step = 10) {
        for (uint64_t t = 0; t < ms; t += step) {
            if (done()) return true;
            Run(step, step);
        }
        return done();
    }
    size_t Count(const std::string& prefix) {
        std::lock_guard guard(m_lock);
        return static_cast<size_t>(std::count_if(m_sent.begin(), m_sent.end(), [&](const Sent& s) {
            return s.line.rfind(prefix, 0) == 0;
        }));
    }
    std::vector<Sent> Commands(const std::string& prefix) {
        std::lock_guard guard(m_lock);
        std::vector<Sent> out;
        for (const Sent& s : m_sent)
            if (s.line.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
    std::vector<uint64_t> TimerTimes(UINT_PTR id) {
        std::lock_guard guard(m_lock);
        std::vector<uint64_t> out;
        for (const Sent& s : m_timers)
            if (s.line == std::to_string(id)) out.push_back(s.t);
        return out;
    }
    uint64_t StateTime(const std::string& what) {
        std::lock_guard guard(m_lock);
        for (const Sent& s : m_states)
            if (s.line == what) return s.t;
        return 0;
    }
    static DWORD RegDword(const WCHAR* name) {
        HKEY k;
        DWORD v = 0xFFFFFFFF, size = 4, type = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &k) != ERROR_SUCCESS)
            return v;
        RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        RegCloseKey(k);
        return v;
    }
    static std::u16string RegText(const WCHAR* name) {
        HKEY k;
        WCHAR text[64] = {};
        DWORD size = sizeof text - 2, type = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &k) != ERROR_SUCCESS)
            return u"?";
        RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(k);
        return text;
    }
    void MirrorClient() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = MirrorProc;
        wc.lpszClassName = u"RovEvezavadi";
        RegisterClassW(&wc);
        m_hMirror = CreateWindowExW(0, u"RovEvezavadi", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    nullptr, nullptr);
        ASSERT_NE(m_hMirror, nullptr);
    }
    size_t MenuCount(UINT msg, WPARAM wp, LPARAM lp) {
        return static_cast<size_t>(std::count(g_menu.begin(), g_menu.end(), Got{msg, wp, lp}));
    }
    // The handshake is over once the paired table has been listed.
    void Handshake() {
        ASSERT_TRUE(RunUntil([&] {
            std::lock_guard guard(m_lock);
            return std::any_of(m_states.begin(), m_states.end(),
                               [](const Sent& s) { return s.line.rfind("19:", 0) == 0; });
        }));
    }
    // Shown with the skins, the handshake over.
    void StartShown(std::string book = {}) {
        InstallSkins();
        Start(true, true, true, std::move(book));
        SendMessageW(m_hFrame, UM_SHOWWINDOW, 1, 0);
        Handshake();
    }
    // Connected, the phone's book downloaded through the screens: `items` entries listed.
    void DownloadBook(int items, uint64_t ms = 20000) {
        Connect();
        PostMessageW(m_hFrame, BT_HOME_DOWN, 6, 0);  // CONTACT
        Run(50);
        PostMessageW(m_hFrame, BT_PB_UP, 9, 0);  // download
        ASSERT_TRUE(RunUntil([&] { return g_Popup.m_nKind == 13 && g_Popup.m_bShown; }));
        PostMessageW(m_hFrame, BT_POPUP_UP, 8, 0);  // from the phone's memory
        ASSERT_TRUE(RunUntil([&] { return g_PBWnd.m_nItems == items; }, ms));
    }
    // The display language switched while the program runs (a LANGID: 1033, 1042, ...).
    void SetLanguage(DWORD lang) {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_SYSTEMINFO, 0, nullptr, 0, 0, nullptr,
                                  &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(k, REG_SYS_DISPLAY_GUI_LANG, 0, REG_DWORD, reinterpret_cast<BYTE*>(&lang),
                       4);
        RegCloseKey(k);
        PostMessageW(m_hFrame, UM_GUI_LANG_CHANGED, 0, 0);
        Run(50);
    }
    // The widest line of `text` as the kit draws it: the unit's face, `height` its cell.
    static int DrawnWidth(std::u16string_view text, int height) {
        HDC dc = CreateCompatibleDC(nullptr);
        LOGFONTW lf{};
        lf.lfHeight = height;
        lf.lfWeight = FW_NORMAL;
        std::memcpy(lf.lfFaceName, SKINKIT_DEFAULT_FACE, sizeof(SKINKIT_DEFAULT_FACE));
        HFONT font = CreateFontIndirectW(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        int widest = 0;
        for (;;) {
            const size_t nl = text.find(u'\n');
            const std::u16string_view line = text.substr(0, nl);
            SIZE ext{};
            GetTextExtentPoint32W(dc, line.data(), static_cast<int>(line.size()), &ext);
            widest = std::max<int>(widest, ext.cx);
            if (nl == text.npos) break;
            text.remove_prefix(nl + 1);
        }
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
        return widest;
    }
    void Connect() {
        PostMessageW(m_hFrame, BT_SETUP_UP, 2, 0);  // the connect key
        ASSERT_TRUE(RunUntil([&] { return setup_info.hf && setup_info.a2dp; }));
        ASSERT_TRUE(RunUntil([&] { return g_MainScreen.m_strStatus == u"Demo phone"; }));
    }

    std::unique_ptr<BtModuleHost> m_host;
    std::shared_ptr<unit::dev::BoardGpioSim> m_gpio;
    CMainFrame* m_pFrame = nullptr;
    HWND m_hFrame = nullptr;
    HWND m_hMenu = nullptr;
    HWND m_hMirror = nullptr;
    std::mutex m_lock;
    std::vector<Sent> m_sent;
    std::vector<Sent> m_states;
    std::vector<Sent> m_timers;
    std::atomic<bool> m_dispatching{false};
    std::atomic<int> m_baseline{0};
    std::atomic<bool> m_stop{false};
    std::thread m_clock;
};

TEST_F(PhoneFrame, TheModulesSettingsFollowItsInitInTheirOrderAndPauses) {
    Start(true);
    Handshake();
    ASSERT_TRUE(RunUntil([&] { return Count("{\"id\":31") > 0; }, 8000));
    const uint64_t init = StateTime("8:1");
    ASSERT_GT(init, 0u);
    const std::vector<Sent> cvc = Commands("{\"id\":71");
    ASSERT_EQ(cvc.size(), 2u);
    const std::vector<Sent> normal = Commands("{\"id\":72");
    ASSERT_EQ(normal.size(), 1u);
    const std::vector<Sent> autoConnect = Commands("{\"id\":31");
    EXPECT_EQ(cvc[0].line, "{\"id\":71,\"name\":\"BT_CVC_PARAM_REQ\",\"data\":[0,0]}");
    EXPECT_EQ(cvc[1].line, "{\"id\":71,\"name\":\"BT_CVC_PARAM_REQ\",\"data\":[0,1]}");
    // 5 s, 0.5 s, then 50 ms and 0.2 s, by the frame's timers on the manual clock.
    const std::vector<uint64_t> wide = TimerTimes(TIMER_CVC_WIDE);
    const std::vector<uint64_t> narrow = TimerTimes(TIMER_CVC_NORMAL);
    const std::vector<uint64_t> autoTimer = TimerTimes(TIMER_AUTO_CONNECT);
    ASSERT_EQ(wide.size(), 1u);
    ASSERT_EQ(narrow.size(), 1u);
    ASSERT_EQ(autoTimer.size(), 1u);
    EXPECT_NEAR(double(wide[0] - init), 5000, 10);
    EXPECT_NEAR(double(narrow[0] - wide[0]), 500, 10);
    EXPECT_NEAR(double(autoTimer[0] - narrow[0]), 250, 10);
    // The order on the line.
    EXPECT_LT(cvc[1].t, normal[0].t + 1);
    EXPECT_LE(normal[0].t, autoConnect[0].t);
    // The first start runs with automatic reconnection on, new firmware's form.
    EXPECT_EQ(autoConnect[0].line.substr(autoConnect[0].line.find("data")), "data\":[255,1]}");
    EXPECT_EQ(RegDword(REG_BT_REMOTE_DEV_NUM), 1u);
}

TEST_F(PhoneFrame, AModuleWithoutAVersionIsResetFiveAndAHalfSecondsAfterItsInit) {
    Start(true);
    Handshake();
    const size_t pulses = m_gpio->events().size();
    // The version the handshake wrote disappears before the check.
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_VERSION, 0, 0, &k), ERROR_SUCCESS);
    RegDeleteValueW(k, REG_VERSION_BLUETOOTH);
    RegCloseKey(k);
    const uint64_t init = StateTime("8:1");
    ASSERT_TRUE(RunUntil([&] { return m_gpio->events().size() > pulses; }, 7000));
    // The pulse's own time: its low half lasts on the platform clock.
    EXPECT_NEAR(double(m_gpio->events()[pulses].time_ms - init), 5500, 30);
    EXPECT_EQ(Count("{\"id\":72"), 0u);
}

TEST_F(PhoneFrame, AConnectionShowsTheNameAndTellsTheMainMenuAndTheMirroringClient) {
    MirrorClient();
    Start(true);
    Handshake();
    Connect();
    EXPECT_EQ(MenuCount(UM_BT_CONNECT_REPORT, 1, 0), 1u);
    EXPECT_NE(std::find(g_mirror.begin(), g_mirror.end(), Got{UM_VUZIVAD_BT_STATUS, 28, 1}),
              g_mirror.end());
    EXPECT_EQ(RegText(REG_BT_CONNECTED_DEV_ADDR), u"0A1B00FF0120");
    // The connect key asked for every profile of the selected phone.
    const std::vector<Sent> connect = Commands("{\"id\":27");
    ASSERT_FALSE(connect.empty());
    EXPECT_EQ(connect[0].line.substr(connect[0].line.find("data")),
              "data\":[255,10,27,0,255,1,32]}");
}

TEST_F(PhoneFrame, AnIncomingCallWhileHiddenIsReportedOnceAnsweredTimedAndEnded) {
    Start(true);
    Handshake();
    Connect();
    g_menu.clear();
    m_host->with([](BtModuleSim& m) { m.incoming_call("01012345678"); });
    ASSERT_TRUE(RunUntil([&] { return g_Popup.m_bShown && call_info.caller_num[0] != 0; }));
    Run(100);
    // Two incoming reports and the caller: one activation.
    EXPECT_EQ(MenuCount(UM_APP_ACTIVE_REPORT, 0, APP_ID_BT_CALL), 1u);
    EXPECT_EQ(g_Popup.m_strLine[0], u"incoming call");
    EXPECT_NE(g_Popup.m_strLine[1].find(u"01012345678"), std::u16string::npos);
    // The popup's accept key.
    PostMessageW(m_hFrame, BT_POPUP_UP, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return call_info.state == bt_call_active; }));
    ASSERT_TRUE(RunUntil([&] { return m_pFrame->m_nCallTime >= 76; }, 80000, 250));
    // The tick that showed 75 seconds: the call's audio is in the car.
    EXPECT_EQ(g_MainScreen.m_strStatus, u"Bluetooth 01:15");
    EXPECT_GE(Count("{\"id\":68"), 75u);
    EXPECT_EQ(Count("{\"id\":48"), 1u);
    PostMessageW(m_hFrame, BT_POPUP_UP, 4, 0);  // hang up
    ASSERT_TRUE(RunUntil([&] { return call_info.state == bt_call_none; }));
    Run(100);
    EXPECT_EQ(Count("{\"id\":49"), 1u);
    EXPECT_EQ(MenuCount(UM_APP_INACTIVE_REPORT, 0, APP_ID_BT_CALL), 1u);
    EXPECT_FALSE(g_Popup.m_bShown);
    EXPECT_EQ(g_MainScreen.m_strStatus, u"Demo phone");
}

TEST_F(PhoneFrame, TheMirroringClientsPairingAsksForTheConnectionAfterOneSecondThenEveryFifteen) {
    Start(true, false);
    Handshake();
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &k), ERROR_SUCCESS);
    const WCHAR addr[] = u"001122aabbcc";  // lower case serves as well
    RegSetValueExW(k, REG_BT_SERVER_ADDR, 0, REG_SZ, reinterpret_cast<const BYTE*>(addr),
                   sizeof addr);
    RegCloseKey(k);
    PostMessageW(m_hFrame, UM_VUZIVAD_CMD, 2, 0);
    Run(50);
    EXPECT_EQ(Count("{\"id\":93,\"name\":\"BT_INQ_REQ\",\"data\":[10]}"), 1u);
    // The module ends the inquiry; the pairing goes to the address, in its six bytes.
    ASSERT_TRUE(RunUntil([&] { return Count("{\"id\":97") > 0; }));
    const std::vector<Sent> pair = Commands("{\"id\":97");
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0].line.substr(pair[0].line.find("data")), "data\":[0,17,34,170,187,204]}");
    PostMessageW(m_hFrame, WM_BT_STATE, BT_PAIR_RSLT, bt_pair_success);
    ASSERT_TRUE(RunUntil([&] { return StateTime("26:1") > 0; }));
    const uint64_t paired = StateTime("26:1");
    Run(31500);
    const std::vector<uint64_t> tries = TimerTimes(TIMER_MIRROR_CONNECT);
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_NEAR(double(tries[0] - paired), 1000, 10);
    EXPECT_NEAR(double(tries[1] - tries[0]), 15000, 10);
    EXPECT_NEAR(double(tries[2] - tries[1]), 15000, 10);
    EXPECT_EQ(Count("{\"id\":27,\"name\":\"BT_CONNECT_REQ\",\"data\":[255,0,17,34,170,187,204]}"),
              3u);
}

TEST_F(PhoneFrame, AnOutgoingCallFromTheDialPadIsAcknowledgedOnNewFirmware) {
    Start(true);
    Handshake();
    Connect();
    for (int key : {9, 1, 0}) {  // "0", "2", "1"
        PostMessageW(m_hFrame, BT_DIAL_DOWN, key, 0);
        PostMessageW(m_hFrame, BT_DIAL_UP, key, 0);
    }
    PostMessageW(m_hFrame, BT_DIAL_UP, 12, 0);  // call
    ASSERT_TRUE(RunUntil([&] { return Count("{\"id\":40") > 0; }));
    EXPECT_EQ(Count("{\"id\":43,\"name\":\"BT_CALL_REQ\",\"data\":[1,48,50,49]}"), 1u);
    EXPECT_EQ(Count("{\"id\":40"), 1u);
    EXPECT_EQ(MenuCount(UM_APP_ACTIVE_REPORT, 0, APP_ID_BT_CALL), 1u);
    EXPECT_EQ(g_Popup.m_strLine[0], u"outgoing call");  // hidden: the popup tells it
}

TEST_F(PhoneFrame, ACloseRequestWithAudioStopsThePlayerHidesAndReportsButKeepsRunning) {
    Start(true);
    Handshake();
    Connect();
    SendMessageW(m_hFrame, UM_SHOWWINDOW, 1, 0);
    g_menu.clear();
    PostMessageW(m_hFrame, UM_APP_CLOSE_REQ, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return MenuCount(UM_APP_CLOSE_REPORT, 0, APP_ID_BLUETOOTH) == 1; }));
    ASSERT_TRUE(RunUntil([&] { return Count("{\"id\":64") >= 2; }));
    const std::vector<Sent> keys = Commands("{\"id\":64");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].line.substr(keys[0].line.find("data")), "data\":[2,0]}");
    EXPECT_EQ(keys[1].line.substr(keys[1].line.find("data")), "data\":[2,1]}");
    const std::vector<Got> expected{{UM_APP_INACTIVE_REPORT, 0, APP_ID_BLUETOOTH},
                                    {UM_APP_CLOSE_REPORT, 0, APP_ID_BLUETOOTH}};
    EXPECT_EQ(g_menu, expected);
    EXPECT_FALSE(m_pFrame->m_bVisible);
    EXPECT_TRUE(IsWindow(m_hFrame));
}

TEST_F(PhoneFrame, AfterTwentyOneAttemptsTheMirroredPhoneIsNotAskedAgain) {
    Start(true, false);
    Handshake();
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &k), ERROR_SUCCESS);
    const WCHAR addr[] = u"001122AABBCC";
    RegSetValueExW(k, REG_BT_SERVER_ADDR, 0, REG_SZ, reinterpret_cast<const BYTE*>(addr),
                   sizeof addr);
    RegCloseKey(k);
    PostMessageW(m_hFrame, UM_VUZIVAD_CMD, 2, 0);
    ASSERT_TRUE(RunUntil([&] { return Count("{\"id\":97") > 0; }));
    PostMessageW(m_hFrame, WM_BT_STATE, BT_PAIR_RSLT, bt_pair_success);
    const std::string connect =
        "{\"id\":27,\"name\":\"BT_CONNECT_REQ\",\"data\":[255,0,17,34,170,187,204]}";
    Run(1000 + 22 * 15000 + 1000, 250);
    EXPECT_EQ(Count(connect), 21u);
    // A single profile is asked for at once, whatever the count.
    PostMessageW(m_hFrame, UM_VUZIVAD_CMD, 1, 1);
    Run(100);
    EXPECT_EQ(Count("{\"id\":27,\"name\":\"BT_CONNECT_REQ\",\"data\":[1,0,17,34,170,187,204]}"),
              1u);
}

TEST_F(PhoneFrame, BlockedAudioIsDroppedAfterTwoSecondsAndAnUnblockCancelsAPendingDrop) {
    Start(true);
    Handshake();
    Connect();
    const std::string drop = "{\"id\":29,\"name\":\"BT_DISCONNECT_REQ\",\"data\":[3]}";
    PostMessageW(m_hFrame, UM_BT_A2DP_BLOCK, 1, 0);
    Run(1000);
    PostMessageW(m_hFrame, UM_BT_A2DP_BLOCK, 0, 0);
    Run(3000);
    EXPECT_EQ(Count(drop), 0u);
    PostMessageW(m_hFrame, UM_BT_A2DP_BLOCK, 1, 0);
    Run(1900);
    EXPECT_EQ(Count(drop), 0u);
    Run(200);
    EXPECT_EQ(Count(drop), 1u);
}

TEST_F(PhoneFrame, DeletingAPairedPhoneRemovesExactlyItsFiles) {
    Start(true);
    Handshake();
    const WCHAR* files[] = {u"\\NAND Flash\\[0A1B00FF0120].lst",
                            u"\\NAND Flash\\[0A1B00FF0120]missed.lst",
                            u"\\NAND Flash\\[0A1B00FF0121].lst",
                            u"\\NAND Flash\\x[0A1B00FF0120].lst", u"\\NAND Flash\\Bluetooth.cfg"};
    for (const WCHAR* f : files) {
        HANDLE h = CreateFileW(f, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
    PostMessageW(m_hFrame, BT_SETUP_LIST, 0, 0);
    PostMessageW(m_hFrame, BT_SETUP_UP, 4, 0);  // delete: the popup asks
    Run(50);
    ASSERT_TRUE(g_Popup.m_bShown);
    PostMessageW(m_hFrame, BT_POPUP_UP, 7, 0);  // and is answered
    Run(50);
    EXPECT_EQ(Count("{\"id\":81,\"name\":\"BT_CONN_DEV_TBL_DEL_ITEM_REQ\",\"data\":[1]}"), 1u);
    const bool kept[] = {false, false, true, true, true};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(GetFileAttributesW(files[i]) != INVALID_FILE_ATTRIBUTES, kept[i])
            << ce::to_utf8(files[i]);
}

// Pictures checked by eye once and kept: the main screen before and after the connection,
// the setup screen and the call popup.
TEST_F(PhoneFrame, TheScreensLookAsTheirGoldens) {
    InstallSkins();
    Start(true);
    SendMessageW(m_hFrame, UM_SHOWWINDOW, 1, 0);
    Handshake();
    EXPECT_TRUE(MatchesGolden("main_not_connected", Shot(m_hFrame)));
    PostMessageW(m_hFrame, BT_HOME_DOWN, 7, 0);  // PAIRING
    Connect();
    EXPECT_TRUE(MatchesGolden("setup_connected", Shot(m_hFrame)));
    SendMessageW(m_hFrame, UM_SHOWWINDOW, 0, 0);
    m_host->with([](BtModuleSim& m) { m.incoming_call("01012345678"); });
    ASSERT_TRUE(RunUntil([&] { return g_Popup.m_bShown && call_info.caller_num[0] != 0; }));
    EXPECT_TRUE(MatchesGolden("incoming_call", Shot(g_Popup.m_hWnd)));
}

// A phone paired from its own menu while the screen's pairing runs: it connects, the
// success text stays on the status line (the pairing animation has stopped) and its row
// joins the list under the name the phone gives itself.
TEST_F(PhoneFrame, APairingAddsItsRowWithTheSuccessText) {
    StartShown();
    PostMessageW(m_hFrame, BT_HOME_DOWN, 7, 0);  // PAIRING
    PostMessageW(m_hFrame, BT_SETUP_UP, 1, 0);   // Pairing Start
    ASSERT_TRUE(RunUntil([&] { return setup_info.state == bt_state_pairable; }));
    Run(2000);
    m_host->with([](BtModuleSim& m) { m.phone_requests_pairing(1); });
    ASSERT_TRUE(RunUntil([&] { return g_wndSetup.List_GetCount() == 2; }));
    Run(3000);  // longer than the animation's ticks
    EXPECT_EQ(g_MainScreen.m_strStatus, u"Pairing Success");
    EXPECT_EQ(g_wndSetup.List_GetItemText(1), u"Second phone");
    EXPECT_EQ(RegDword(REG_BT_REMOTE_DEV_NUM), 2u);
    EXPECT_TRUE(MatchesGolden("setup_paired", Shot(m_hFrame)));
}

// A pairing that times out while a phone stays connected: once the pairing's text has
// had its tick, the status line names the connected phone again, not "Not Connected".
TEST_F(PhoneFrame, APairingThatTimesOutLeavesTheConnectedPhonesName) {
    StartShown();
    Connect();
    PostMessageW(m_hFrame, BT_HOME_DOWN, 7, 0);  // PAIRING
    PostMessageW(m_hFrame, BT_SETUP_UP, 1, 0);   // Pairing Start
    ASSERT_TRUE(RunUntil([&] { return setup_info.state == bt_state_pairable; }));
    Run(2000);
    m_host->with([](BtModuleSim& m) { m.pairing_times_out(); });
    ASSERT_TRUE(RunUntil([&] { return g_MainScreen.m_strStatus == u"Pairing Timeout"; }));
    Run(3000);  // longer than the animation's ticks
    EXPECT_EQ(g_MainScreen.m_strStatus, u"Demo phone");
    EXPECT_TRUE(setup_info.hf);
}

// A caller in the downloaded book, with an international number: the number field and the
// popup each show the name and the whole number.
TEST_F(PhoneFrame, ANamedCallerWithALongNumberFitsTheFieldAndThePopup) {
    StartShown(
        "BEGIN:VCARD\r\nFN:Konstantin Konstantinopolsky\r\nTEL;CELL:+79161234567\r\n"
        "END:VCARD\r\n");
    DownloadBook(1);
    ASSERT_TRUE(RunUntil([&] { return !g_Popup.m_bShown; }));

    m_host->with([](BtModuleSim& m) { m.incoming_call("+79161234567"); });
    ASSERT_TRUE(RunUntil([&] { return g_MainScreen.m_strNumber == u"+79161234567"; }));
    EXPECT_EQ(std::u16string(call_info.caller_name), u"Konstantin Konstantin");
    EXPECT_TRUE(MatchesGolden("incoming_named_shown", Shot(m_hFrame)));
    SendMessageW(m_hFrame, UM_SHOWWINDOW, 0, 0);
    m_host->with([](BtModuleSim& m) { m.incoming_call("+79161234567"); });
    ASSERT_TRUE(RunUntil([&] { return g_Popup.m_bShown; }));
    EXPECT_TRUE(MatchesGolden("incoming_named_popup", Shot(g_Popup.m_hWnd)));
}

// The music screen says it is not connected until the audio profile is, then names the
// phone; "Streaming" keeps the tail of its g.
TEST_F(PhoneFrame, TheMusicScreenSaysNotConnectedThenStreamsAsItsGoldens) {
    StartShown();
    PostMessageW(m_hFrame, BT_HOME_DOWN, 8, 0);  // MUSIC
    Run(50);
    EXPECT_TRUE(MatchesGolden("music_not_connected", Shot(m_hFrame)));
    Connect();
    PostMessageW(m_hFrame, BT_MUSIC_DOWN, 0, 0);  // play
    PostMessageW(m_hFrame, BT_MUSIC_UP, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return setup_info.av_state == bt_av_streaming; }));
    EXPECT_TRUE(MatchesGolden("music_streaming", Shot(m_hFrame)));
    // Paused, then the audio profile gone: not connected again, the hands-free phone named.
    PostMessageW(m_hFrame, BT_MUSIC_DOWN, 0, 0);
    PostMessageW(m_hFrame, BT_MUSIC_UP, 0, 0);
    ASSERT_TRUE(RunUntil([&] { return setup_info.av_state == bt_av_pause; }));
    m_host->with([](BtModuleSim& m) { m.phone_disconnects(bt_profile_a2dp); });
    ASSERT_TRUE(RunUntil([&] { return !setup_info.a2dp; }));
    EXPECT_TRUE(MatchesGolden("music_audio_gone", Shot(m_hFrame)));
}

TEST_F(PhoneFrame, AZeroHeldForASecondAsTheFirstKeyBecomesAPlus) {
    Start(true);
    Handshake();
    PostMessageW(m_hFrame, BT_DIAL_DOWN, 9, 0);  // "0"
    Run(990);
    EXPECT_EQ(g_MainScreen.m_strNumber, u"0");
    Run(20);
    EXPECT_EQ(g_MainScreen.m_strNumber, u"+");
    // Released in time, or after another digit, it stays what it is.
    PostMessageW(m_hFrame, BT_DIAL_UP, 9, 0);
    PostMessageW(m_hFrame, BT_DIAL_DOWN, 17, 0);  // delete
    PostMessageW(m_hFrame, BT_DIAL_DOWN, 9, 0);
    Run(500);
    PostMessageW(m_hFrame, BT_DIAL_UP, 9, 0);
    Run(1000);
    EXPECT_EQ(g_MainScreen.m_strNumber, u"0");
    PostMessageW(m_hFrame, BT_DIAL_DOWN, 9, 0);
    Run(1100);
    EXPECT_EQ(g_MainScreen.m_strNumber, u"00");
}

TEST_F(PhoneFrame, APhoneWithoutThePhoneBookProfileGetsTheNoticeAfterTwentyOneOrTwoTicks) {
    Start(true, true, false);
    Handshake();
    Connect();
    SendMessageW(m_hFrame, UM_SHOWWINDOW, 1, 0);
    PostMessageW(m_hFrame, BT_HOME_DOWN, 6, 0);  // CONTACT
    Run(50);
    PostMessageW(m_hFrame, BT_PB_UP, 9, 0);  // download
    ASSERT_TRUE(RunUntil([&] { return g_Popup.m_strLine[0] == u"Not Support PBAP"; }, 15000));
    const size_t ticks = TimerTimes(TIMER_PB_CONNECT).size();
    EXPECT_GE(ticks, 21u);
    EXPECT_LE(ticks, 22u);
    EXPECT_EQ(g_Popup.m_strLine[1], u"Please Check Your Setting");
    EXPECT_EQ(Count("{\"id\":57"), 0u);
    // Close ends the wait.
    PostMessageW(m_hFrame, BT_POPUP_UP, 6, 0);
    Run(50);
    EXPECT_FALSE(g_Popup.m_bShown);
}

// The main screen in the other three languages, switched while the program runs, and the
// redial prompt in Russian.
TEST_F(PhoneFrame, TheMainScreenInEachLanguageLooksAsItsGolden) {
    InstallSkins();
    Start(true);
    SendMessageW(m_hFrame, UM_SHOWWINDOW, 1, 0);
    Handshake();
    for (auto [lang, name] : {std::pair{1042u, "main_korean"}, std::pair{1049u, "main_russian"},
                              std::pair{3082u, "main_spanish"}}) {
        ASSERT_NO_FATAL_FAILURE(SetLanguage(lang));
        EXPECT_TRUE(MatchesGolden(name, Shot(m_hFrame)));
        if (lang == 1049) {
            g_RedialPopup.Open();
            EXPECT_TRUE(MatchesGolden("redial_russian", Shot(g_RedialPopup.m_hWnd)));
            g_RedialPopup.Close();
        }
    }
}

// In each language, the status line's texts (the Russian pairing results, "SPN:Pairing
// Timeout") and the phone-book tabs with a list of 2000 entries ("2000 Запись(и)",
// "Agenda Telefonica") are drawn whole inside their boxes, smaller where they must be.
TEST_F(PhoneFrame, TheTextsOfEachLanguageFitTheirBoxes) {
    StartShown();
    Connect();
    {
        FILE* f = _wfopen(u"\\NAND Flash\\[0A1B00FF0120]missed.lst", u"wb");
        ASSERT_TRUE(f);
        const std::vector<char> records(2000 * 300, 0);
        std::fwrite(records.data(), 1, records.size(), f);
        std::fclose(f);
    }
    using namespace bttext;
    for (DWORD lang : {1033u, 1042u, 1049u, 3082u}) {
        ASSERT_NO_FATAL_FAILURE(SetLanguage(lang));
        for (const T_BT_TEXT* t :
             {&kNotConnected, &kConnecting, &kPairing, &kIncomingCall, &kOutgoingCall,
              &kPairingFailed, &kPairingTimeout, &kPairingSuccess}) {
            g_MainScreen.SetStatus(BtText(*t));
            const T_BROWSER_TEXT& field = g_wndMain.m_info.text[2];
            EXPECT_LE(DrawnWidth(BtText(*t), field.nHeight), field.nCX)
                << ce::to_utf8(BtText(*t)) << " at " << field.nHeight;
        }
        g_PBWnd.UpdateTabCaptions();
        for (int tab = 1; tab <= 5; ++tab) {
            // Its text runs from its left offset to the tab's right edge (198 wide).
            const T_BROWSER_CAPTION& c = g_wndPB.m_info.caption[tab];
            EXPECT_LE(DrawnWidth(c.szText, c.nHeight[0]), 198 - c.nLeft)
                << ce::to_utf8(c.szText) << " at " << c.nHeight[0];
        }
    }
}

// Seven contacts downloaded through the screens: the request, the sorted list of two pages,
// one entry and its number.
TEST_F(PhoneFrame, ADownloadedBookOfSevenShowsTwoPagesAndAnEntry) {
    std::string book;
    for (const char* name : {"Gina", "Bert", "Fritz", "Anna", "Emil", "Carla", "Dora"})
        book += std::string("BEGIN:VCARD\r\nFN:") + name + "\r\nTEL;CELL:0101234" +
                std::to_string(std::string(name).size()) + "\r\nEND:VCARD\r\n";
    book += "BEGIN:VCARD\r\nFN:Nobody\r\nEND:VCARD\r\n";  // no number: not stored
    StartShown(book);
    DownloadBook(7);
    ASSERT_TRUE(RunUntil([&] { return g_wndPB.List_GetCount() == 10; }));
    EXPECT_EQ(Count("{\"id\":57,\"name\":\"BT_PB_DL_START\",\"data\":[1,0,0,0,0,0,0,0]}"), 1u);
    EXPECT_EQ(g_PBWnd.m_nItems, 7);
    EXPECT_EQ(g_PBWnd.m_nPages, 2);
    EXPECT_EQ(g_wndPB.List_GetItemText(0), u"1. Anna");
    EXPECT_EQ(g_wndPB.List_GetItemText(6), u"7. Gina");
    RunUntil([&] { return !g_Popup.m_bShown; });
    EXPECT_TRUE(MatchesGolden("phonebook_page", Shot(m_hFrame)));
    PostMessageW(m_hFrame, BT_PB_LIST, 3, 0);  // "Dora"
    Run(50);
    EXPECT_EQ(g_PBWnd.m_nViewMode, 1);
    PostMessageW(m_hFrame, BT_PB_UP, 16, 0);  // her cell number
    Run(50);
    EXPECT_EQ(g_MainScreen.m_strNumber, u"01012344");
    EXPECT_TRUE(MatchesGolden("phonebook_entry", Shot(m_hFrame)));
}

// A download the module starts and then stops feeding: ten seconds later the popup says
// it failed, the module is told to stop, the stored book is the one from before, and Close
// gives the screen back.
TEST_F(PhoneFrame, ADownloadThatStopsComingFailsOnScreenAndKeepsTheStoredBook) {
    std::string book;
    for (const char* name : {"Anna", "Bert", "Carla"})
        book += std::string("BEGIN:VCARD\r\nFN:") + name + "\r\nTEL;CELL:0105555" +
                std::to_string(std::string(name).size()) + "\r\nEND:VCARD\r\n";
    StartShown(book);
    DownloadBook(3);
    ASSERT_TRUE(RunUntil([&] { return !g_Popup.m_bShown; }));
    const std::u16string flash = u"\\NAND Flash\\[0A1B00FF0120].lst";
    ASSERT_EQ(PB_ReadAllRecords(flash).size(), 3u);
    m_host->set_entry_interval(1000000000);  // the next download's entries never come
    PostMessageW(m_hFrame, BT_PB_UP, 9, 0);  // download
    ASSERT_TRUE(RunUntil([&] { return g_Popup.m_nKind == 13 && g_Popup.m_bShown; }));
    PostMessageW(m_hFrame, BT_POPUP_UP, 8, 0);  // from the phone's memory
    ASSERT_TRUE(RunUntil([&] { return Count("{\"id\":57") == 2; }));
    ASSERT_TRUE(RunUntil([&] { return g_Popup.m_strLine[1] == u"Download Failed"; }, 15000));
    EXPECT_EQ(g_Popup.m_strLine[0], u"Phonebook");
    // The stop goes out through the link's send thread: the module may take it after the
    // popup has shown.
    EXPECT_TRUE(RunUntil([&] { return Count("{\"id\":58") > 0; }));
    EXPECT_EQ(Count("{\"id\":58"), 1u);
    EXPECT_EQ(PB_ReadAllRecords(flash).size(), 3u);
    EXPECT_EQ(g_PBWnd.m_nItems, 3);
    EXPECT_EQ(m_pFrame->m_bPbDownload, 0);
    PostMessageW(m_hFrame, BT_POPUP_UP, 6, 0);  // Close
    Run(50);
    EXPECT_FALSE(g_Popup.m_bShown);
}

// A book of a thousand contacts comes whole over a good line; over a line of 1% faults the
// download is judged as a whole (entries dropped, the line's damage, fewer entries than the
// phone announced): "Download incomplete" (or, when its end is lost too, "Download Failed"),
// and the stored book stays byte for byte. A clean download then replaces it.
TEST_F(PhoneFrame, ANoisyDownloadKeepsTheStoredBookAndACleanOneReplacesIt) {
    auto book = [](int n) {
        std::string vcf;
        for (int i = 0; i < n; ++i)
            vcf += "BEGIN:VCARD\r\nFN:Contact " + std::to_string(10000 + i) + "\r\nTEL;CELL:010" +
                   std::to_string(10000000 + i) + "\r\nEND:VCARD\r\n";
        return vcf;
    };
    StartShown(book(1000));
    DownloadBook(1000, 120000);
    ASSERT_TRUE(RunUntil([&] { return !g_Popup.m_bShown; }));
    const std::u16string flash = u"\\NAND Flash\\[0A1B00FF0120].lst";
    const auto clean = ce::storage::load_file(flash, 1 << 20);
    ASSERT_TRUE(clean);
    ASSERT_EQ(clean->size(), 70u + 1000u * 300u);

    m_host->set_line_faults(0.01, 36);
    PostMessageW(m_hFrame, BT_PB_UP, 9, 0);  // download
    ASSERT_TRUE(RunUntil([&] { return g_Popup.m_nKind == 13 && g_Popup.m_bShown; }));
    PostMessageW(m_hFrame, BT_POPUP_UP, 8, 0);  // from the phone's memory
    ASSERT_TRUE(RunUntil(
        [&] { return g_Popup.m_nKind == 1 || (g_Popup.m_nKind == 13 && !g_Popup.m_bShown); },
        120000));
    const auto after = ce::storage::load_file(flash, 1 << 20);
    auto records = [](const std::vector<uint8_t>& file) {
        std::set<std::string> out;
        for (size_t at = 70; at + 300 <= file.size(); at += 300)
            out.emplace(reinterpret_cast<const char*>(file.data() + at), 300);
        return out;
    };
    size_t stored = 0, changed = 0;
    if (after) {
        const std::set<std::string> phones = records(*clean);
        for (const std::string& r : records(*after)) {
            ++stored;
            changed += !phones.count(r);
        }
    }
    std::printf(
        "[1%% faults] the download ended with \"%s\"; the stored book: %zu entries, %zu "
        "of them not as the phone's\n",
        ce::to_utf8(g_Popup.m_strLine[1]).c_str(), stored, changed);
    // The line may take the download's end as well (or a request it waits for): then it is
    // given up after 10 s without an entry, "Download Failed". Which frames the faults hit
    // depends on the threads' timing; the stored book stays either way.
    if (g_Popup.m_strLine[1] != u"Download Failed") {
        EXPECT_EQ(g_Popup.m_strLine[1], u"Download incomplete");
    }
    EXPECT_TRUE(after && *after == *clean) << "the stored book changed";
    EXPECT_EQ(g_PBWnd.m_nItems, 1000);
    PostMessageW(m_hFrame, BT_POPUP_UP, 6, 0);  // Close
    Run(50);

    m_host->set_line_faults(0, 36);
    m_host->with([&](BtModuleSim& m) { m.set_book(0, 0, book(999)); });
    PostMessageW(m_hFrame, BT_PB_UP, 9, 0);
    ASSERT_TRUE(RunUntil([&] { return g_Popup.m_nKind == 13 && g_Popup.m_bShown; }));
    PostMessageW(m_hFrame, BT_POPUP_UP, 8, 0);
    ASSERT_TRUE(RunUntil([&] { return g_PBWnd.m_nItems == 999; }, 60000));
    EXPECT_EQ(PB_GetFileSize(flash), 70u + 999u * 300u);
}

TEST_F(PhoneFrame, WithoutALinkTheCallKeyTakesTheMicrophoneCodeAndWritesTheChoice) {
    Start(true);
    Handshake();
    auto type = [&](std::initializer_list<int> keys) {
        for (int key : keys) {
            PostMessageW(m_hFrame, BT_DIAL_DOWN, key, 0);
            PostMessageW(m_hFrame, BT_DIAL_UP, key, 0);
        }
        PostMessageW(m_hFrame, BT_DIAL_UP, 12, 0);  // call
        Run(50);
    };
    type({10, 11, 10, 11, 10, 11});  // *#*#*#
    EXPECT_EQ(g_MainScreen.m_strNumber, u"Z_INT(0) M_EXT(1) Z_EXT(2):");
    type({1});  // "2"
    auto bytes = ce::storage::load_file(u"\\NAND Flash\\BT.cvc", 64);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(Count("{\"id\":43"), 0u);  // nothing dialled
}

TEST_F(PhoneFrame, WhileTheUnitSleepsAConnectingPhoneIsSentAway) {
    Start(true);
    Handshake();
    Connect();
    const std::string all = "{\"id\":29,\"name\":\"BT_DISCONNECT_REQ\",\"data\":[255]}";
    PostMessageW(m_hFrame, UM_SLEEP, 1, 0);
    Run(50);
    EXPECT_EQ(Count(all), 1u);
    ASSERT_TRUE(RunUntil([&] { return !setup_info.hf && !setup_info.a2dp; }));
    // Eleven quiet ticks at 0.5 s, then every 2 s.
    Run(9000);
    const std::vector<uint64_t> ticks = TimerTimes(TIMER_OFF_DISCON);
    ASSERT_GE(ticks.size(), 13u);
    EXPECT_NEAR(double(ticks[1] - ticks[0]), 500, 10);
    EXPECT_NEAR(double(ticks.back() - ticks[ticks.size() - 2]), 2000, 10);
    // Awake again: the saved phone is called back.
    const size_t connects = Count("{\"id\":27");
    PostMessageW(m_hFrame, UM_SLEEP, 0, 0);
    const std::string back =
        "{\"id\":27,\"name\":\"BT_CONNECT_REQ\",\"data\":[1,10,27,0,255,1,32]}";
    // Waited for, not given 50 ms: on a loaded machine the request can be sent late.
    ASSERT_TRUE(RunUntil([&] { return Count("{\"id\":27") > connects; }, 1000));
    EXPECT_EQ(Count(back), 1u);
    const size_t after = TimerTimes(TIMER_OFF_DISCON).size();
    Run(3000);
    EXPECT_EQ(TimerTimes(TIMER_OFF_DISCON).size(), after);
}

TEST_F(PhoneFrame, AnAddressThatIsNotTwelveHexDigitsSendsNothing) {
    Start(true, false);
    Handshake();
    HKEY k;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, 0, &k), ERROR_SUCCESS);
    const WCHAR addr[] = u"001122AABBCCD";
    RegSetValueExW(k, REG_BT_SERVER_ADDR, 0, REG_SZ, reinterpret_cast<const BYTE*>(addr),
                   sizeof addr);
    RegCloseKey(k);
    const size_t connects = Count("{\"id\":27");
    PostMessageW(m_hFrame, UM_VUZIVAD_CMD, 1, 1);
    PostMessageW(m_hFrame, WM_BT_STATE, BT_INQ_CMLT, 0);
    Run(100);
    EXPECT_EQ(Count("{\"id\":97"), 0u);
    EXPECT_EQ(Count("{\"id\":27"), connects);
}

}  // namespace

// An outgoing call says who is called: the number field shows the contact's name with the
// number dialled from the phone book, and the popup of a hidden program a number dialled on
// the pad, where it used to show the volume hint alone; after the call the field shows the
// number to dial again.
TEST_F(PhoneFrame, AnOutgoingCallShowsWhoIsCalledOnTheScreenAndInThePopup) {
    StartShown("BEGIN:VCARD\r\nFN:Dora Stone\r\nTEL;CELL:01012344\r\nEND:VCARD\r\n");
    DownloadBook(1);
    ASSERT_TRUE(RunUntil([&] { return !g_Popup.m_bShown; }));
    PostMessageW(m_hFrame, BT_PB_LIST, 0, 0);  // "Dora Stone"
    Run(50);
    PostMessageW(m_hFrame, BT_PB_UP, 16, 0);  // her cell number
    PostMessageW(m_hFrame, BT_PB_UP, 10, 0);  // call
    ASSERT_TRUE(RunUntil([&] { return call_info.state == bt_call_outgoing_call; }));
    EXPECT_TRUE(MatchesGolden("outgoing_named_shown", Shot(m_hFrame)));
    PostMessageW(m_hFrame, BT_DIAL_UP, 13, 0);  // hang up
    ASSERT_TRUE(RunUntil([&] { return call_info.state == bt_call_none; }));
    EXPECT_TRUE(MatchesGolden("outgoing_ended", Shot(m_hFrame)));

    SendMessageW(m_hFrame, UM_SHOWWINDOW, 0, 0);
    PostMessageW(m_hFrame, BT_DIAL_DOWN, 17, 0);  // delete
    for (int key : {9, 1, 8, 8}) {                // "0299"
        PostMessageW(m_hFrame, BT_DIAL_DOWN, key, 0);
        PostMessageW(m_hFrame, BT_DIAL_UP, key, 0);
    }
    PostMessageW(m_hFrame, BT_DIAL_UP, 12, 0);  // call
    ASSERT_TRUE(
        RunUntil([&] { return call_info.state == bt_call_outgoing_call && g_Popup.m_bShown; }));
    EXPECT_EQ(g_Popup.m_strLine[0], u"outgoing call");
    EXPECT_EQ(g_Popup.m_strLine[1], u"0299");

    // A redial (the call key on an empty pad) calls the phone's own last number, which the
    // module names.
    PostMessageW(m_hFrame, BT_DIAL_UP, 13, 0);  // hang up
    ASSERT_TRUE(RunUntil([&] { return call_info.state == bt_call_none; }));
    for (int i = 0; i < 6; ++i) PostMessageW(m_hFrame, BT_DIAL_DOWN, 17, 0);  // delete
    Run(50);
    PostMessageW(m_hFrame, BT_DIAL_UP, 12, 0);  // call
    ASSERT_TRUE(RunUntil([&] {
        return call_info.state == bt_call_outgoing_call && g_Popup.m_bShown &&
               g_Popup.m_strLine[1] == u"0299";
    })) << ce::to_utf8(g_Popup.m_strLine[1]);
    std::optional<std::vector<uint8_t>> asked;
    m_host->with([&](BtModuleSim& m) { asked = m.last_command(BT_CALL_REQ); });
    EXPECT_EQ(asked, (std::vector<uint8_t>{0}));  // a redial, not a dial of the field
}
