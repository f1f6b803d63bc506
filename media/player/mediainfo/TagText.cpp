/*
 * Turns raw tag bytes into the fixed UTF-16 fields of the caller's tag record. The ID3v1 and
 * Vorbis walkers each cut out the bytes of a field, DecodeText converts them, and StoreTagText
 * stores the text and returns the 0 or 1 that becomes the field's flag. The flags are the state
 * the walkers share with other tag readers: ID3v1 leaves a field alone once its flag is set, while
 * a Vorbis comment overwrites it.
 */
#include "TagText.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "MediaFile.h"
#include "ce/codepage.h"
#include "ce/text.h"

namespace mediainfo {

std::u16string DecodeText(std::span<const uint8_t> bytes, TextEncoding encoding, UINT codePage) {
    std::u16string out;
    switch (encoding) {
        case TextEncoding::Ansi: {
            if (bytes.empty()) break;
            // Success is the count returned; the last error is not looked at, it may be stale.
            auto in = reinterpret_cast<LPCSTR>(bytes.data());
            // The API takes an int length, in which -1 would mean zero-terminated text; the clamp
            // keeps the cast positive.
            int inLen = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
            // Without an output buffer the call only measures. The length is explicit, so the
            // count includes no added terminator.
            int n = MultiByteToWideChar(codePage, MB_PRECOMPOSED, in, inLen, nullptr, 0);
            if (n <= 0) break;  // not convertible: no text
            out.resize(static_cast<size_t>(n));
            n = MultiByteToWideChar(codePage, MB_PRECOMPOSED, in, inLen, out.data(), n);
            out.resize(n > 0 ? static_cast<size_t>(n) : 0);
            break;
        }
        case TextEncoding::Utf8:
            out = ce::from_utf8(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            break;
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            bool be = encoding == TextEncoding::Utf16Be;
            out.reserve(bytes.size() / 2);
            // An odd last byte is dropped. Surrogates and a byte order mark pass through as
            // ordinary units.
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                // Big-endian bytes 00 41 give hi = 0x00 and lo = 0x41, so 0x0041; little-endian
                // text has them as 41 00.
                uint16_t lo = bytes[i + (be ? 1 : 0)], hi = bytes[i + (be ? 0 : 1)];
                out.push_back(static_cast<char16_t>(lo | (hi << 8)));
            }
            break;
        }
    }
    return out;
}

uint32_t StoreTagText(WCHAR (&field)[kTagTextChars], std::u16string_view text) {
    size_t n = std::min(text.size(), kTagTextChars - 1);
    // A cut must not leave half of a surrogate pair behind.
    if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    // Clearing the whole field supplies the terminator and leaves no tail of a longer earlier
    // text.
    std::memset(field, 0, sizeof(field));
    std::copy_n(text.data(), n, field);
    return field[0] != 0 ? 1u : 0u;
}

namespace {

// A fixed ID3v1 field: its bytes up to the first zero.
std::span<const uint8_t> FixedField(std::span<const uint8_t> tag, size_t at, size_t len) {
    auto f = tag.subspan(at, len);
    size_t n = 0;
    while (n < f.size() && f[n] != 0) ++n;
    // A text that fills its field has no terminating zero and comes back at full length.
    return f.first(n);
}

}  // namespace

bool ReadId3v1(MediaFile& file, T_TAG_INFO& tags) {
    auto size = file.Size();
    // A shorter file would make the subtraction below wrap.
    if (!size || *size < 128) return false;
    auto tag = file.Read(*size - 128, 128);
    if (!tag || std::memcmp(tag->data(), "TAG", 3) != 0) return false;
    std::span<const uint8_t> t(*tag);
    auto put = [&](uint32_t& flag, WCHAR(&field)[kTagTextChars], size_t at, size_t len) {
        if (flag == 0) flag = StoreTagText(field, FixedField(t, at, len), TextEncoding::Ansi);
    };
    // The fields follow the three-byte signature without gaps: title 3 to 32, artist 33 to 62,
    // album 63 to 92, year 93 to 96.
    put(tags.hasSongTitle, tags.SongTitle, 3, 30);
    put(tags.hasArtist, tags.Artist, 33, 30);
    put(tags.hasAlbum, tags.Album, 63, 30);
    put(tags.hasYear, tags.Year, 93, 4);
    uint8_t genre = t[127];
    // 255 stands for no genre. Only the index is stored; the Genre text is not touched.
    if (genre != 255 && tags.hasGenre == 0) {
        tags.GenreIndex = genre;
        tags.hasGenre = 1;
    }
    return true;
}

namespace {

struct CommentKey {
    std::string_view key;
    uint32_t T_TAG_INFO::*flag;
    WCHAR (T_TAG_INFO::*field)[kTagTextChars];
};

// The "=" belongs to the key, so "TITLESORT=" does not match "TITLE=". Keys must be upper case
// here, because only the comment's letters are folded.
constexpr std::array<CommentKey, 5> kCommentKeys{{
    {"TITLE=", &T_TAG_INFO::hasSongTitle, &T_TAG_INFO::SongTitle},
    {"ARTIST=", &T_TAG_INFO::hasArtist, &T_TAG_INFO::Artist},
    {"ALBUM=", &T_TAG_INFO::hasAlbum, &T_TAG_INFO::Album},
    {"TRACKNUMBER=", &T_TAG_INFO::hasTrackNumber, &T_TAG_INFO::TrackNumber},
    {"GENRE=", &T_TAG_INFO::hasGenre, &T_TAG_INFO::Genre},
}};

bool StartsWithNoCase(std::span<const uint8_t> s, std::string_view key) {
    if (s.size() < key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        uint8_t c = s[i];
        if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
        if (c != static_cast<uint8_t>(key[i])) return false;
    }
    return true;
}

}  // namespace

void ReadVorbisComments(ByteCursor& cursor, T_TAG_INFO& tags) {
    auto count = cursor.u32le();
    if (!count) return;
    // The count comes from the file and only bounds the loop; nothing is allocated from it.
    for (uint32_t i = 0; i < *count; ++i) {
        auto len = cursor.u32le();
        if (!len) return;
        auto comment = cursor.bytes(*len);
        if (!comment) return;
        for (const auto& k : kCommentKeys) {
            if (!StartsWithNoCase(*comment, k.key)) continue;
            // Of repeated keys the last wins, flag included: an empty "TITLE=" after a filled one
            // sets the flag back to 0.
            tags.*k.flag =
                StoreTagText(tags.*k.field, comment->subspan(k.key.size()), TextEncoding::Utf8);
            break;
        }
    }
}

}  // namespace mediainfo
