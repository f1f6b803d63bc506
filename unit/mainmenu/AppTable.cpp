/*
 * Holds the fixed table of applications and answers lookups in it by enum value, command name,
 * report id and window title, plus the home screen's texts by language. Everything reads the one
 * table that apps() builds on its first call and that never changes afterwards.
 */
#include "AppTable.h"

#include <string>

#include "system/UnitProtocol.h"

namespace mainmenu {

// The rows must stand in the order of the App enum, because info() uses the enum value as the
// index.
const std::array<AppInfo, kAppCount>& apps() {
    static const std::array<AppInfo, kAppCount> table{{
        {App::Radio,
         "radio",
         u"\\ZAL\\System\\Radio.exe",
         nullptr,
         ZAL_RADIO,
         APP_ID_RADIO,
         {u"Radio", u"라디오", u"Радио", u"Radio"}},
        {App::Music,
         "music",
         u"\\ZAL\\System\\Clipdeck.exe",
         u"/A",
         ZAL_MULTIMEDIA,
         APP_ID_MUSIC,
         {u"Music", u"음악", u"Музыка", u"Música"}},
        {App::Video,
         "video",
         u"\\ZAL\\System\\Clipdeck.exe",
         u"/V",
         ZAL_MULTIMEDIA,
         APP_ID_VIDEO,
         {u"Video", u"비디오", u"Видео", u"Vídeo"}},
        {App::Bluetooth,
         "bluetooth",
         u"\\ZAL\\System\\Bluetooth.exe",
         nullptr,
         ZAL_BLUETOOTH,
         APP_ID_BLUETOOTH,
         {u"Bluetooth", u"블루투스", u"Bluetooth", u"Bluetooth"}},
        {App::Viewer,
         "viewer",
         u"\\ZAL\\System\\Leafshow.exe",
         nullptr,
         ZAL_MANUAL,
         APP_ID_VIEWER,
         {u"Viewer", u"뷰어", u"Просмотр", u"Visor"}},
    }};
    return table;
}

const AppInfo& info(App app) {
    return apps()[static_cast<size_t>(app)];
}

std::optional<App> app_named(std::string_view name) {
    for (const auto& a : apps())
        if (a.name == name) return a.app;
    return std::nullopt;
}

// The call id has no row of its own, so it is tried only after the table: a lookup with it gives
// Bluetooth, whose info() still carries APP_ID_BLUETOOTH.
std::optional<App> app_with_id(DWORD app_id) {
    for (const auto& a : apps())
        if (a.app_id == app_id) return a.app;
    // A call of the Bluetooth phone is the Bluetooth phone.
    if (app_id == APP_ID_BT_CALL) return App::Bluetooth;
    return std::nullopt;
}

bool same_window(App a, App b) {
    // The views compare the text of the titles. Comparing the pointers would test only their
    // addresses.
    return std::u16string_view(info(a).title) == std::u16string_view(info(b).title);
}

const char16_t* home_title(int language) {
    static constexpr const char16_t* kTitle[] = {u"Home", u"홈", u"Главная", u"Inicio"};
    // An index outside 0 to 3 falls back to the first text, so -1 or 7 gives "Home".
    return kTitle[language >= 0 && language < 4 ? language : 0];
}

const char16_t* not_installed_text(int language) {
    static constexpr const char16_t* kText[] = {u"not installed", u"설치되지 않음",
                                                u"не установлено", u"no instalado"};
    return kText[language >= 0 && language < 4 ? language : 0];
}

}  // namespace mainmenu
