#include "RadioTexts.h"

#include <array>

#include "ce/systime.h"
#include "system/UnitProtocol.h"
#include "system/UnitReports.h"

namespace {

using Row = std::array<const WCHAR*, RADIO_LANG_COUNT>;

// English, Korean, Russian, Spanish.
constexpr std::array<Row, RTX_COUNT> kTexts = {{
    {u"BSM", u"방송검색", u"BSM", u"BSM"},
    {u"SCAN", u"스캔", u"Скан", u"Escanear"},
    {u"Not Found!", u"찾을수 없습니다!", u"НЕ НАЙДЕНО!", u"Not Found!"},
    {u"PTY SEARCH", u"PTY SEARCH", u"Поиск PTY", u"PTY SEARCH"},
    {u"STEREO", u"스테레오", u"СТЕРЕО", u"STEREO"},
    {u"PTY", u"PTY", u"PTY", u"PTY"},
    {u"Enter", u"확 인", u"Ввод", u"Entrar"},
    {u"Delete", u"삭 제", u"Удалить", u"eliminar"},
    {u"RDS SETUP", u"RDS SETUP", u"Настр RDS", u"RDS SETUP"},
    {u"AF", u"AF", u"AF", u"AF"},
    {u"REG", u"REG", u"REG", u"REG"},
    {u"TA", u"TA", u"TA", u"TA"},
    {u"EON", u"EON", u"EON", u"EON"},
    {u"TEXT", u"TEXT", u"Текст", u"TEXT"},
    {u"NEWS", u"NEWS", u"Новости", u"NEWS"},
    {u"MODE", u"MODE", u"Режим", u"MODE"},
    {u"Warn", u"Warn", u"Warn", u"Warn"},
    {u"Auto Seek", u"Auto Seek", u"Автопоиск", u"Auto Seek"},
    {u"TA VOLUME", u"TA VOLUME", u"Уровень ТА", u"TA VOLUME"},
    {u"ON", u"ON", u"Вкл", u"ON"},
    {u"OFF", u"OFF", u"Выкл", u"OFF"},
    {u"NO TP", u"NO TP", u"NO TP", u"NO TP"},
}};

constexpr std::array<const WCHAR*, PTY_NAME_COUNT> kPtyNames = {
    u"News",    u"Affairs",  u"Info",     u"Sport",   u"Educate",  u"Drama",
    u"Culture", u"Science",  u"Varied",   u"Pop M",   u"Rock M",   u"Easy M",
    u"Light M", u"Classics", u"Other M",  u"Weather", u"Finance",  u"Children",
    u"Social",  u"Religion", u"Phone In", u"Travel",  u"Leisure",  u"Jazz",
    u"Country", u"Nation M", u"Oldies",   u"Folk M",  u"Document",
};

constexpr std::array<const WCHAR*, 6> kBandNames = {u"AM", u"FM1", u"FM2", u"FM3", u"OIRT", u"LW"};

// The radio opens the key under this spelling; the registry folds case.
constexpr const WCHAR* kSystemInfoKey = u"SOFTWARE\\ZAL\\SYSTEM\\SYSTEMINFO";

}  // namespace

const WCHAR* RadioText(RADIO_TEXT id, int lang) {
    if (id < 0 || id >= RTX_COUNT) return u"";
    if (lang < 0 || lang >= RADIO_LANG_COUNT) lang = 0;
    return kTexts[static_cast<size_t>(id)][static_cast<size_t>(lang)];
}

int RadioLanguageOf(DWORD langId) {
    return LanguageIndexFromLangId(langId);
}

int RadioGuiLanguage() {
    DWORD value = 0;
    if (ReadSharedDword(kSystemInfoKey, REG_SYS_DISPLAY_GUI_LANG, &value)) {
        switch (value) {
            case 1033:
            case 1042:
            case 1049:
            case 3082:
                return RadioLanguageOf(value);
            default:
                break;
        }
    }
    return RadioLanguageOf(GetSystemDefaultLangID());
}

const WCHAR* RadioBandName(DWORD band, DWORD customer) {
    if (band >= kBandNames.size()) return u"   ";
    if (band == 0 && customer == 30) return u"MW";
    return kBandNames[band];
}

const WCHAR* RadioPtyName(int code) {
    if (code < 1 || code > PTY_NAME_COUNT) return nullptr;
    return kPtyNames[static_cast<size_t>(code - 1)];
}
