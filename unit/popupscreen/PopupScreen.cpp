#include "PopupScreen.h"

#include "ControlCommand.h"
#include "CopyData.h"
#include "Drawing.h"
#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/hub.h"
#include "ce/gdi.h"
#include "ce/text.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace popupscreen {
namespace {

constexpr UINT_PTR kHideTimer = 1;
constexpr const char* kTag = "PopupScreen";
constexpr UINT kMaxMs = 600000;

constexpr COLORREF kCorner = RGB(0x00, 0x00, 0x00);
constexpr COLORREF kRim = RGB(0x6C, 0x8C, 0xB4);
constexpr COLORREF kFill = RGB(0x1A, 0x24, 0x32);
constexpr COLORREF kText = RGB(0xFF, 0xFF, 0xFF);

}  // namespace

bool parse_popup_options(const std::vector<std::string>& args, PopupOptions& out,
                         std::string& error) {
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string& a = args[i];
        UINT* target = a == "--reply-delay" ? &out.reply_delay_ms
                       : a == "--show-ms"   ? &out.show_ms
                                            : nullptr;
        auto n = target && i + 1 < args.size() ? standin::parse_integer(args[i + 1]) : std::nullopt;
        if (!n || *n < 0 || *n > kMaxMs) {
            error = target ? "bad value for " + a : "unknown option " + a;
            return false;
        }
        *target = static_cast<UINT>(*n);
    }
    return true;
}

PopupScreen::PopupScreen(PopupOptions options)
    : Standin({kTag, "popupscreen", ZAL_POPUPSCREEN, u"PopupScreenStandin", 0, WS_EX_TOPMOST,
               kBoxRect}),
      options_(options) {}

LRESULT PopupScreen::on_copydata(LPARAM lParam) {
    ULONG_PTR data = 0;
    auto bytes = standin::copydata_bytes(lParam, &data);
    std::string why;
    auto popup = standin::decode_popup_text(data, bytes, &why);
    if (!popup) {
        ce::log_line(kTag, "ERROR: refused: %s", why.c_str());
        return 0;
    }
    if (!popup->terminated)
        ce::log_line(kTag, "Warning: popup text of app %u has no terminator", popup->appId);
    ce::log_line(kTag, "app %u: %s", popup->appId, ce::to_utf8(popup->text).c_str());
    text_ = std::move(popup->text);
    SetWindowPos(hwnd(), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(hwnd(), nullptr, FALSE);
    UpdateWindow(hwnd());
    SetTimer(hwnd(), kHideTimer, options_.show_ms, nullptr);
    // A popup screen that answers late, for the senders' time-out: counted from the
    // record's arrival, so drawing it does not shift the answer.
    if (options_.reply_delay_ms) {
        uint64_t deadline = received_at() + options_.reply_delay_ms;
        ce::hub::sleep_until(deadline);
    }
    return 1;
}

void PopupScreen::hide() {
    KillTimer(hwnd(), kHideTimer);
    ShowWindow(hwnd(), SW_HIDE);
}

void PopupScreen::paint() {
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd(), &ps);
    standin::BackBuffer buffer(kBoxWidth, kBoxHeight);
    standin::fill_rect(buffer.dc(), RECT{0, 0, kBoxWidth, kBoxHeight}, kCorner);
    standin::framed_round_rect(buffer.dc(), RECT{0, 0, kBoxWidth, kBoxHeight}, 12, 2, kRim, kFill);
    // One line: a text longer than the strip ends in an ellipsis.
    standin::TextStyle style{
        22, FW_BOLD, kText, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX};
    RECT area{16, 2, kBoxWidth - 16, kBoxHeight - 2};
    standin::draw_text(buffer.dc(), text_, area, style);
    buffer.copy_to(dc);
    EndPaint(hwnd(), &ps);
}

bool PopupScreen::on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (msg) {
        case WM_COPYDATA:
            *result = on_copydata(lParam);
            return true;
        case WM_PAINT:
            paint();
            return true;
        case WM_ERASEBKGND:
            *result = 1;
            return true;
        case WM_TIMER:
            if (wParam == kHideTimer) hide();
            return true;
        default:
            return false;
    }
}

std::string PopupScreen::on_command(const standin::Command& cmd) {
    switch (cmd.verb) {
        case standin::Verb::Delay:
            options_.reply_delay_ms = static_cast<UINT>(cmd.wparam);
            return "ok";
        case standin::Verb::Hide:
            if (!cmd.target.empty()) return "error hide takes no application here";
            hide();
            return "ok";
        default:
            return "error not a popup screen command";
    }
}

}  // namespace popupscreen
