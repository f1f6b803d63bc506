// Names of the record's codes and, for a file the readers left alone, which reader came
// closest: each reader's signature is compared with the file's first bytes.
#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "MediaFile.h"
#include "clipinfo/ClipJson.h"

namespace mediainfo {
namespace {

struct Name {
    uint32_t code;
    const char* name;
};

constexpr Name kFormats[] = {
    {MEDIA_FORMAT_AVI, "AVI"},           {MEDIA_FORMAT_MP4, "MP4"},
    {MEDIA_FORMAT_ASF, "ASF"},           {MEDIA_FORMAT_OGG, "Ogg"},
    {MEDIA_FORMAT_MPEGAUDIO, "MP3"},     {MEDIA_FORMAT_WAVE, "WAVE"},
    {MEDIA_FORMAT_MPEG1PS, "MPEG-1 PS"}, {MEDIA_FORMAT_MPEG2PS, "MPEG-2 PS"},
    {MEDIA_FORMAT_FLAC, "FLAC"},         {MEDIA_FORMAT_APE, "APE"},
    {MEDIA_FORMAT_FLV, "FLV"},           {MEDIA_FORMAT_JPEG, "JPEG"},
    {MEDIA_FORMAT_GIF, "GIF"},           {MEDIA_FORMAT_BMP, "BMP"},
    {MEDIA_FORMAT_PNG, "PNG"},
};

// The readers' own codes and the WAVE format tags an ASF or RIFF header carries.
constexpr Name kAudioCodecs[] = {
    {AUDIO_CODEC_PCM, "PCM"},
    {AUDIO_CODEC_ADPCM, "MS ADPCM"},
    {0x0003, "IEEE float"},
    {0x0006, "A-law"},
    {0x0007, "mu-law"},
    {0x000A, "WMA Voice"},
    {0x0011, "IMA ADPCM"},
    {AUDIO_CODEC_MPEG, "MPEG audio"},
    {AUDIO_CODEC_MP3, "MP3"},
    {AUDIO_CODEC_AAC, "AAC"},
    {0x0160, "WMA 1"},
    {0x0161, "WMA 2"},
    {0x0162, "WMA Pro"},
    {0x0163, "WMA Lossless"},
    {AUDIO_CODEC_AC3, "AC-3"},
    {AUDIO_CODEC_APE, "APE"},
    {AUDIO_CODEC_VORBIS, "Vorbis"},
    {AUDIO_CODEC_FLAC, "FLAC"},
    {0xFFFE, "WAVE extensible"},
};

std::string Lookup(std::span<const Name> names, uint32_t code) {
    if (code == 0) return "none";
    for (const Name& n : names)
        if (n.code == code) return n.name;
    char buf[32];
    std::snprintf(buf, sizeof buf, "unknown (0x%X)", static_cast<unsigned>(code));
    return buf;
}

// One way a reader recognises its files: bytes at an offset.
struct Signature {
    size_t offset;
    std::string_view bytes;
    std::string_view what;  // for the reason
};

struct ReaderSignatures {
    const char* reader;
    std::vector<Signature> signatures;
};

using namespace std::string_view_literals;

// In the order the chain asks them.
const std::vector<ReaderSignatures>& Readers() {
    static const std::vector<ReaderSignatures> readers = {
        {"image",
         {{0, "BM"sv, "a BMP header"},
          {0, "\xFF\xD8\xFF"sv, "a JPEG start of image"},
          {0, "\x89PNG\r\n\x1A\n"sv, "a PNG signature"},
          {0, "GIF8"sv, "a GIF signature"}}},
        {"RIFF", {{0, "RIFF"sv, "a RIFF header"}}},
        {"MP4",
         {{4, "ftyp"sv, "an MP4 ftyp box"},
          {4, "moov"sv, "an MP4 moov box"},
          {4, "mdat"sv, "an MP4 mdat box"}}},
        {"ASF",
         {{0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv,
           "an ASF header object"}}},
        {"Ogg", {{0, "OggS"sv, "an Ogg page"}}},
        {"MPEG-PS", {{0, "\x00\x00\x01\xBA"sv, "an MPEG pack header"}}},
        {"MPEG audio", {{0, "ID3"sv, "an ID3v2 tag"}, {0, "\xFF"sv, "an MPEG audio frame sync"}}},
        {"FLAC", {{0, "fLaC"sv, "a FLAC stream marker"}}},
        {"APE", {{0, "MAC "sv, "an APE descriptor"}}},
        {"FLV", {{0, "FLV\x01"sv, "an FLV header"}}},
    };
    return readers;
}

size_t Matching(std::span<const uint8_t> head, const Signature& s) {
    size_t n = 0;
    while (n < s.bytes.size() && s.offset + n < head.size() &&
           head[s.offset + n] == static_cast<uint8_t>(s.bytes[n]))
        ++n;
    return n;
}

std::string Quoted(std::span<const uint8_t> bytes) {
    std::string out = "\"";
    for (uint8_t b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out += static_cast<char>(b);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    return out + "\"";
}

// Why a reader whose signature is there refused the file anyway.
std::string WhyFullMatch(const char* reader, const Signature& s, std::span<const uint8_t> head) {
    const std::string_view r = reader;
    if (r == "RIFF") {
        if (head.size() < 12) return "a RIFF header cut short before its form type";
        auto form = head.subspan(8, 4);
        std::string_view f(reinterpret_cast<const char*>(form.data()), form.size());
        if (f != "AVI " && f != "WAVE")
            return "the RIFF form " + Quoted(form) + " is neither AVI nor WAVE";
        return "a RIFF " + std::string(f == "WAVE" ? "WAVE" : "AVI") +
               " file whose chunks did not read (cut short or damaged)";
    }
    if (r == "MPEG audio" && s.bytes == "ID3")
        return "an ID3v2 tag, but no MPEG audio frame after it";
    if (r == "MPEG audio") return "a byte 0xFF, but no MPEG audio frame header there";
    return std::string(s.what) + ", but the headers after it did not read (cut short or damaged)";
}

}  // namespace

std::string FormatName(uint32_t format) {
    return Lookup(kFormats, format);
}

std::string AudioCodecName(uint32_t tag) {
    return Lookup(kAudioCodecs, tag);
}

std::string VideoCodecName(uint32_t fourcc) {
    if (fourcc == 0) return "none";
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((fourcc >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) return Lookup(std::span<const Name>(), fourcc);
        name += c;
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

Refusal WhyNotRecognised(MediaFile& file) {
    Refusal refusal;
    for (const auto& r : Readers()) refusal.looked.emplace_back(r.reader);
    const uint64_t size = file.Size().value_or(0);
    if (size == 0) {
        refusal.reason = "the file is empty";
        return refusal;
    }
    auto head = file.ReadUpTo(0, 32).value_or(std::vector<uint8_t>{});
    // The closest: the most signature bytes matched, a whole signature before part of one.
    // One byte of a longer signature is chance, not closeness.
    size_t best = 0;
    bool best_whole = false;
    const ReaderSignatures* best_reader = nullptr;
    const Signature* best_sig = nullptr;
    for (const auto& r : Readers()) {
        for (const auto& s : r.signatures) {
            const size_t n = Matching(head, s);
            const bool whole = n == s.bytes.size();
            if (n < 2 && !whole) continue;
            if (n > best || (n == best && whole && !best_whole)) {
                best = n;
                best_whole = whole;
                best_reader = &r;
                best_sig = &s;
            }
        }
    }
    if (!best_reader) {
        const size_t shown = std::min<size_t>(head.size(), 8);
        refusal.reason = "no reader's signature: it begins " +
                         Quoted(std::span<const uint8_t>(head.data(), shown));
        return refusal;
    }
    refusal.closest = best_reader->reader;
    if (best_whole) {
        refusal.reason = WhyFullMatch(best_reader->reader, *best_sig, head);
    } else {
        refusal.reason = "only " + std::to_string(best) + " of the " +
                         std::to_string(best_sig->bytes.size()) + " bytes of " +
                         std::string(best_sig->what) + " match";
    }
    return refusal;
}

}  // namespace mediainfo
