// navigation: the navigation program's stand-in (window "Tarn", class "TarnClass"). It takes
// the GPS player's records as the real program would and logs each: a fix decoded, a text
// record as its text; any other record word or size is logged as refused. Its window has
// nothing to show: it comes up visible behind every other window, so the tool that started
// it stays in front. Its control channel hides and shows the window, delays every answer, or
// hangs the window's thread.
#include <cstring>
#include <string>

#include "CopyData.h"
#include "ce/json.h"
#include "Standin.h"
#include "ce/clock.h"
#include "ce/hub.h"
#include "ce/winuser.h"
#include "system/GpsRecords.h"

namespace {

std::string fix_json(const T_GPS_FIX& f) {
    ce::JsonObject o;
    o.add("lon", f.lLongitude).add("lat", f.lLatitude).add("heading", int{f.sHeading});
    o.add("speed", int{f.sSpeed}).add("date", f.lDate).add("time", f.lTime);
    o.add("used", unsigned{f.bSatsUsed}).add("view", unsigned{f.bSatsInView});
    o.add("pdop", int{f.sPdop}).add("hdop", int{f.sHdop}).add("vdop", int{f.sVdop});
    o.add("fix", unsigned{f.bFixType}).add("valid", unsigned{f.bValid});
    return o.str();
}

class Navigation : public standin::Standin {
public:
    Navigation()
        : Standin({"Navigation", "navigation", u"Tarn", u"TarnClass", 0, 0, RECT{0, 0, 800, 480}}) {
    }

protected:
    bool on_create() override {
        SetWindowPos(hwnd(), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        log().line(ce::JsonObject().add("t", ce::clock::now_ms()).add("event", "start").str());
        return true;
    }
    bool logs(UINT msg) const override { return msg != WM_COPYDATA && Standin::logs(msg); }
    bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (msg != WM_COPYDATA) return false;
        ULONG_PTR word = 0;
        auto bytes = standin::copydata_bytes(lParam, &word);
        ce::JsonObject line;
        line.add("t", received_at()).add("dir", "in").add("msg", "WM_COPYDATA");
        line.add("word", uint64_t{word}).add("size", uint64_t{bytes.size()});
        bool ok = false;
        if (word == CDS_GPS_FIX && bytes.size() == sizeof(T_GPS_FIX)) {
            T_GPS_FIX f;
            std::memcpy(&f, bytes.data(), sizeof f);
            line.add_raw("fix", fix_json(f));
            ok = true;
        } else if (word == CDS_NMEA_TEXT && bytes.size() == kNmeaTextRecord) {
            line.add("text",
                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            ok = true;
        } else {
            line.add("refused", true);
        }
        log().line(line.str());
        if (delay_ms_) {
            uint64_t deadline = received_at() + delay_ms_;
            ce::hub::sleep_until(deadline);
        }
        *result = ok ? TRUE : FALSE;
        return true;
    }
    std::string on_command(const standin::Command& cmd) override {
        switch (cmd.verb) {
            case standin::Verb::Hide:
                ShowWindow(hwnd(), SW_HIDE);
                return "ok";
            case standin::Verb::Show:
                ShowWindow(hwnd(), SW_SHOW);
                return "ok";
            case standin::Verb::Delay:
                delay_ms_ = static_cast<UINT>(cmd.wparam);
                return "ok";
            default:
                return "error unknown command";
        }
    }

private:
    UINT delay_ms_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    standin::CommonOptions common;
    int exit_code = 0;
    const char* usage =
        "usage: navigation [--log FILE] [--control [stdin|socket|both]]\n"
        "control: hide | show | delay MS | hang, and the common commands";
    if (!standin::parse_only_common_options(argc, argv, usage, common, &exit_code))
        return exit_code;
    Navigation navigation;
    return navigation.run(common);
}
