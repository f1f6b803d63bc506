// mirrorclient: the phone-mirroring client's stand-in, "\ZAL\System\VuzIvad.exe". Its window
// "MirrorLink Client" (class "MirrorLink") is the one the link preparer closes; "VuzIvad"
// is the full-screen mirror, showing a test card through the unit's scaling plug-in; a
// window of class "RovEvezavadi" takes the Bluetooth program's status posts. Its kit loads
// both plug-ins from the program's folder. It logs its command line, every message, every
// plug-in call and callback as JSON lines.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ce/json.h"
#include "Kit.h"
#include "Standin.h"
#include "TestCard.h"
#include "WavFile.h"
#include "ce/clock.h"
#include "ce/gdi.h"
#include "ce/registry.h"
#include "ce/runtime.h"
#include "ce/storage.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "ce/usage.h"
#include "ce/winuser.h"
#include "system/UnitProtocol.h"

namespace {

constexpr char kUsage[] =
    "usage: mirrorclient [--log FILE] [--control [stdin|socket|both]] [ARGS...]\n"
    "  The arguments are logged as the command line (the link preparer gives \"lIl|I|lI|\").\n"
    "  Without --log it logs to mirrorclient.jsonl in the runtime folder, without --control\n"
    "  it listens on its socket there.\n"
    "control: ignore-close 0|1 (WM_CLOSE ignored or obeyed), vuzivad 0|1 (the mirror window\n"
    "  closed or open), bt-addr DIGITS (BtServerAddr), mirror-show N (MirrorLink_Show),\n"
    "  play FILE.wav, record FILE (raw 16 kHz mono 16-bit), audio-stop; UM_VUZIVAD_CMD goes\n"
    "  with \"send ZAL_BLUETOOTH UM_VUZIVAD_CMD W L\"; and the common commands.";

constexpr char16_t kViewClass[] = u"VuzIvadView";
constexpr char16_t kViewTitle[] = u"VuzIvad";
constexpr char16_t kPeerClass[] = u"RovEvezavadi";
constexpr int kPlayStream = 1;
constexpr int kRecordStream = 2;

class MirrorClient : public standin::Standin {
public:
    explicit MirrorClient(std::vector<std::string> args)
        : Standin({"MirrorClient", "mirrorclient", u"MirrorLink Client", u"MirrorLink", 0, 0,
                   RECT{0, 0, 800, 480}}),
          args_(std::move(args)),
          kit_(log()) {}

protected:
    bool on_create() override {
        ce::JsonArray list;
        for (const auto& a : args_) list.add(a);
        log().line(ce::JsonObject()
                       .add("t", ce::clock::now_ms())
                       .add("event", "start")
                       .add("args", list)
                       .str());
        register_classes();
        peer_ = CreateWindowExW(0, kPeerClass, kPeerClass, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, this);
        kit_.load(program_folder(), GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        card_ = mirrorclient::make_test_card();
        open_view();
        return true;
    }

    bool on_message(UINT msg, WPARAM, LPARAM, LRESULT* result) override {
        if (msg == WM_CLOSE && ignore_close_) {
            *result = 0;
            return true;
        }
        return false;
    }

    void on_destroy() override {
        kit_.stop_audio();
        close_view();
        if (peer_) DestroyWindow(peer_);
        peer_ = nullptr;
    }

    std::string on_command(const standin::Command& cmd) override {
        switch (cmd.verb) {
            case standin::Verb::IgnoreClose:
                ignore_close_ = cmd.wparam != 0;
                return "ok";
            case standin::Verb::VuzIvad:
                cmd.wparam ? open_view() : close_view();
                return "ok";
            case standin::Verb::BtAddr:
                return write_bt_value(REG_BT_SERVER_ADDR, REG_SZ, cmd.target, 0);
            case standin::Verb::MirrorShow:
                return write_bt_value(REG_MIRRORLINK_SHOW, REG_DWORD, {},
                                      static_cast<DWORD>(cmd.wparam));
            case standin::Verb::Play: {
                std::string why;
                auto wav = mirrorclient::read_wav(cmd.target, &why);
                if (!wav) return "error " + why;
                return kit_.play(kPlayStream, std::move(*wav)) ? "ok" : "error not played";
            }
            case standin::Verb::Record:
                return kit_.record(kRecordStream, cmd.target) ? "ok" : "error not recording";
            case standin::Verb::AudioStop:
                kit_.stop_audio();
                return "ok";
            default:
                return "error unknown command";
        }
    }

private:
    static LRESULT CALLBACK view_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = self_of(h, msg, lp);
        if (self && msg == WM_PAINT) {
            self->paint_view(h);
            return 0;
        }
        if (msg == WM_ERASEBKGND) return 1;
        return DefWindowProcW(h, msg, wp, lp);
    }
    static LRESULT CALLBACK peer_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = self_of(h, msg, lp);
        if (self && msg >= WM_USER) {
            self->log().message("in", msg, wp, lp);
            return 0;
        }
        return DefWindowProcW(h, msg, wp, lp);
    }
    static MirrorClient* self_of(HWND h, UINT msg, LPARAM lp) {
        if (msg == WM_NCCREATE) {
            auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
            SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        }
        return reinterpret_cast<MirrorClient*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    }

    void register_classes() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = view_proc;
        wc.lpszClassName = kViewClass;
        RegisterClassW(&wc);
        wc.lpfnWndProc = peer_proc;
        wc.lpszClassName = kPeerClass;
        RegisterClassW(&wc);
    }

    static std::u16string program_folder() {
        WCHAR path[MAX_PATH] = {};
        std::u16string p(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
        const std::u16string_view folder = ce::storage::folder_part(p);
        return folder.empty() ? u"\\" : std::u16string(folder);
    }

    // The card through the kit, kept as the window's picture (the plug-in's buffer lasts only
    // until its next set-up).
    void open_view() {
        if (view_) return;
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        auto frame = kit_.scale(card_.data(), mirrorclient::kCardWidth, mirrorclient::kCardHeight);
        picture_.clear();
        if (!frame.dropped) {
            picture_.assign(frame.pixels, frame.pixels + size_t(frame.width) * frame.height * 4);
            picture_width_ = frame.width;
            picture_height_ = frame.height;
        }
        view_ = CreateWindowExW(WS_EX_TOPMOST, kViewClass, kViewTitle, WS_POPUP | WS_VISIBLE, 0, 0,
                                w, h, nullptr, nullptr, nullptr, this);
        log().line(ce::JsonObject()
                       .add("t", ce::clock::now_ms())
                       .add("event", "vuzivad")
                       .add("open", view_ != nullptr)
                       .str());
    }

    void close_view() {
        if (!view_) return;
        DestroyWindow(view_);
        view_ = nullptr;
        log().line(ce::JsonObject()
                       .add("t", ce::clock::now_ms())
                       .add("event", "vuzivad")
                       .add("open", false)
                       .str());
    }

    // The picture in the middle, black around it; a picture larger than the window (a frame
    // the kit shows unscaled) is shrunk to it.
    void paint_view(HWND h) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        if (!dc) return;
        RECT all{};
        GetClientRect(h, &all);
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        if (!picture_.empty()) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = picture_width_;
            info.bmiHeader.biHeight = -picture_height_;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            void* bits = nullptr;
            HDC mem = CreateCompatibleDC(dc);
            HBITMAP bitmap = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (bitmap && bits) {
                auto* out = static_cast<uint8_t*>(bits);
                for (size_t i = 0; i < picture_.size() / 4; ++i) {
                    out[i * 4] = picture_[i * 4 + 2];
                    out[i * 4 + 1] = picture_[i * 4 + 1];
                    out[i * 4 + 2] = picture_[i * 4];
                    out[i * 4 + 3] = 0;
                }
                HGDIOBJ old = SelectObject(mem, bitmap);
                const int width = all.right, height = all.bottom;
                int dw = std::min(picture_width_, width), dh = std::min(picture_height_, height);
                if (picture_width_ > width || picture_height_ > height) {
                    dw = width;
                    dh = height;
                }
                StretchBlt(dc, (width - dw) / 2, (height - dh) / 2, dw, dh, mem, 0, 0,
                           picture_width_, picture_height_, SRCCOPY);
                SelectObject(mem, old);
            }
            if (bitmap) DeleteObject(bitmap);
            DeleteDC(mem);
        }
        EndPaint(h, &ps);
    }

    std::string write_bt_value(const WCHAR* name, DWORD type, const std::string& text,
                               DWORD number) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, REG_KEY_BLUETOOTH, 0, nullptr, 0, 0, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return "error registry";
        LONG rc;
        if (type == REG_SZ) {
            std::u16string wide = ce::from_utf8(text);
            rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
        } else {
            rc = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof number);
        }
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? "ok" : "error registry";
    }

    std::vector<std::string> args_;
    mirrorclient::Kit kit_;
    std::vector<uint8_t> card_;
    std::vector<uint8_t> picture_;
    int picture_width_ = 0, picture_height_ = 0;
    HWND view_ = nullptr;
    HWND peer_ = nullptr;
    bool ignore_close_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (ce::usage::asks_help(argc, argv)) return ce::usage::help(kUsage);
    standin::CommonOptions common;
    std::vector<std::string> rest;
    std::string error;
    if (!standin::parse_common_options(argc, argv, common, rest, error))
        return ce::usage::refuse("mirrorclient", error, kUsage);
    // ARGS are the kit's command line ("lIl|I|lI|"), never options of its own.
    for (const std::string& a : rest)
        if (ce::usage::is_option(a)) return ce::usage::unknown_option("mirrorclient", a, kUsage);
    // Started by the link preparer with nothing but its token: the unit's usual log and
    // control socket.
    if (common.log_path.empty())
        common.log_path = ce::runtime::runtime_dir() / "mirrorclient.jsonl";
    if (!common.control_stdin && !common.control_socket) common.control_socket = true;
    // The plug-ins write their lines to the C standard output; the control channel answers
    // on file 1 itself. Their lines go with the program's diagnostics instead.
    if (FILE* diagnostics = fdopen(dup(STDERR_FILENO), "w")) {
        setvbuf(diagnostics, nullptr, _IOLBF, 0);
        stdout = diagnostics;
    }
    MirrorClient client(std::move(rest));
    return client.run(common);
}
