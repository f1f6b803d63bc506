#pragma once
// The RDS character set (the EBU Latin-based repertoire of the RDS broadcast standard):
// bytes 0x20-0x7E are shown as ASCII, and 0x80-0xFF are the standard's accented letters
// and signs. to_utf8 shows station text as UTF-8.
#include <array>
#include <string>
#include <string_view>

namespace unit::rdsdrv {

// Code points of 0x80-0xFF, row by row (0 where the standard leaves a code unused).
inline constexpr std::array<char32_t, 128> kRdsCharsHigh = {
    // 0x80
    U'á',
    U'à',
    U'é',
    U'è',
    U'í',
    U'ì',
    U'ó',
    U'ò',
    U'ú',
    U'ù',
    U'Ñ',
    U'Ç',
    U'Ş',
    U'ß',
    U'¡',
    U'Ĳ',
    // 0x90
    U'â',
    U'ä',
    U'ê',
    U'ë',
    U'î',
    U'ï',
    U'ô',
    U'ö',
    U'û',
    U'ü',
    U'ñ',
    U'ç',
    U'ş',
    U'ğ',
    U'ı',
    U'ĳ',
    // 0xA0
    U'ª',
    U'α',
    U'©',
    U'‰',
    U'Ğ',
    U'ě',
    U'ň',
    U'ő',
    U'π',
    U'€',
    U'£',
    U'$',
    U'←',
    U'↑',
    U'→',
    U'↓',
    // 0xB0
    U'º',
    U'¹',
    U'²',
    U'³',
    U'±',
    U'İ',
    U'ń',
    U'ű',
    U'µ',
    U'¿',
    U'÷',
    U'°',
    U'¼',
    U'½',
    U'¾',
    U'§',
    // 0xC0
    U'Á',
    U'À',
    U'É',
    U'È',
    U'Í',
    U'Ì',
    U'Ó',
    U'Ò',
    U'Ú',
    U'Ù',
    U'Ř',
    U'Č',
    U'Š',
    U'Ž',
    U'Đ',
    U'Ŀ',
    // 0xD0
    U'Â',
    U'Ä',
    U'Ê',
    U'Ë',
    U'Î',
    U'Ï',
    U'Ô',
    U'Ö',
    U'Û',
    U'Ü',
    U'ř',
    U'č',
    U'š',
    U'ž',
    U'đ',
    U'ŀ',
    // 0xE0
    U'Ã',
    U'Å',
    U'Æ',
    U'Œ',
    U'ŷ',
    U'Ý',
    U'Õ',
    U'Ø',
    U'Þ',
    U'Ŋ',
    U'Ŕ',
    U'Ć',
    U'Ś',
    U'Ź',
    U'Ŧ',
    U'ð',
    // 0xF0
    U'ã',
    U'å',
    U'æ',
    U'œ',
    U'ŵ',
    U'ý',
    U'õ',
    U'ø',
    U'þ',
    U'ŋ',
    U'ŕ',
    U'ć',
    U'ś',
    U'ź',
    U'ŧ',
    0,
};

// One RDS byte as a code point; control codes and unused codes become a blank.
constexpr char32_t rds_char(unsigned char byte) {
    if (byte >= 0x80) {
        char32_t c = kRdsCharsHigh[byte - 0x80];
        return c ? c : U' ';
    }
    if (byte < 0x20 || byte == 0x7F) return U' ';
    return byte;  // shown as ASCII, as receivers commonly do
}

inline void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

inline std::string to_utf8(std::string_view rds_text) {
    std::string out;
    for (char b : rds_text) append_utf8(out, rds_char(static_cast<unsigned char>(b)));
    return out;
}

}  // namespace unit::rdsdrv
