#include "SwcText.h"

namespace {

const char16_t* const kKeyNames[] = {
    u"0 - Power",  u"1 - BandDisc", u"2 - Vol-",    u"3 - Vol+", u"4 - Mute",
    u"5 - Play",   u"6 - Stop",     u"7 - Prev",    u"8 - Next", u"9 - Navi",
    u"10 - Phone", u"11 - Voice",   u"12 - Hangup",
};
constexpr WORD kNamedKeys[2] = {13, 11};  // channel 1 has no Voice or Hangup

CString hex_or(WORD value, const char16_t* otherwise) {
    CString s;
    if (value < 256)
        s.Format(u"%02x", value);
    else
        s = otherwise;
    return s;
}

}  // namespace

CString SwcKeyName(WORD key_id, int channel) {
    if (key_id < kNamedKeys[channel ? 1 : 0]) return CString(kKeyNames[key_id]);
    CString s;
    if (key_id < 256)
        s.Format(u"%d - Unknown", key_id);
    else
        s = u"None";
    return s;
}

CString SwcAdText(WORD value) {
    return hex_or(value, u"None");
}

CString SwcPortText(WORD value) {
    return hex_or(value, u"Unknown");
}
