#pragma once
// The media-information record and the reader object that fills it from a file's own
// headers and tags, through a fixed chain of format readers.
#include <memory>

#include "ce/types.h"

namespace mediainfo {
class MediaFile;
}

struct T_AUDIO_CODEC_INFO {
    uint32_t audioCodec;  // a WAVE format tag
    uint32_t bitrate;     // bits per second
    uint32_t samplerate;  // Hz
    uint32_t channel;
    uint32_t isVBR;
};

struct T_VIDEO_CODEC_INFO {
    uint32_t videoCodec;  // four-character code, first character most significant
    uint32_t width;
    uint32_t height;
    uint32_t frameDuration;  // microseconds per frame
    uint32_t bitrate;
    uint32_t SARWidth;
    uint32_t SARHeight;
};

constexpr size_t kTagTextChars = 128;  // including the terminator

struct T_TAG_INFO {
    uint32_t hasSongTitle;
    uint32_t hasArtist;
    uint32_t hasAlbum;
    uint32_t hasTrackNumber;
    uint32_t hasGenre;
    WCHAR SongTitle[kTagTextChars];
    WCHAR Artist[kTagTextChars];
    WCHAR Album[kTagTextChars];
    WCHAR TrackNumber[kTagTextChars];
    WCHAR Genre[kTagTextChars];
    int32_t GenreIndex;
    uint32_t hasComposer;
    uint32_t hasYear;
    WCHAR Composer[kTagTextChars];
    WCHAR Year[kTagTextChars];
};

// `height` keeps the 32-bit number the file holds: a top-down BMP's negative height reads
// back unchanged when taken as signed.
struct T_PHOTO_INFO {
    uint32_t width;
    uint32_t height;
    uint32_t colorBits;
};

struct T_MEDIA_INFO {
    HRESULT hrErrorCode;
    uint32_t format;
    uint64_t filesize;
    uint32_t duration;  // whole seconds
    // 1 when the duration is worked out from a bit rate or from samples of the stream
    // rather than read from the file or counted
    uint32_t durationEstimated;
    T_AUDIO_CODEC_INFO audioCodecInfo;
    T_VIDEO_CODEC_INFO videoCodecInfo;
    T_TAG_INFO tagInfo;
    T_PHOTO_INFO photoInfo;
};

// `format` codes.
enum : uint32_t {
    MEDIA_FORMAT_NONE = 0,
    MEDIA_FORMAT_AVI = 1,
    MEDIA_FORMAT_MP4 = 2,
    MEDIA_FORMAT_ASF = 3,
    MEDIA_FORMAT_OGG = 4,
    MEDIA_FORMAT_MPEGAUDIO = 5,
    MEDIA_FORMAT_WAVE = 6,
    MEDIA_FORMAT_MPEG1PS = 7,
    MEDIA_FORMAT_MPEG2PS = 8,
    MEDIA_FORMAT_FLAC = 9,
    MEDIA_FORMAT_APE = 10,
    MEDIA_FORMAT_FLV = 11,
    MEDIA_FORMAT_JPEG = 0x1001,
    MEDIA_FORMAT_GIF = 0x1002,
    MEDIA_FORMAT_BMP = 0x1003,
    MEDIA_FORMAT_PNG = 0x1004,
};

// `audioCodec` values the readers set themselves.
enum : uint32_t {
    AUDIO_CODEC_PCM = 1,
    AUDIO_CODEC_ADPCM = 2,
    AUDIO_CODEC_MPEG = 0x50,
    AUDIO_CODEC_MP3 = 0x55,
    AUDIO_CODEC_AAC = 0xFF,
    AUDIO_CODEC_AC3 = 0x2000,
    AUDIO_CODEC_APE = 0x4150,
    AUDIO_CODEC_VORBIS = 0x566F,
    AUDIO_CODEC_FLAC = 0xF1AC,
};

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
           (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

// One per file: created, opened once, read, destroyed. Used by one thread.
class CMediaInfo {
public:
    CMediaInfo();
    virtual ~CMediaInfo();
    CMediaInfo(const CMediaInfo&) = delete;
    CMediaInfo& operator=(const CMediaInfo&) = delete;

    // Opens a CE path read-only and runs the chain; S_OK for every file that could be
    // opened, the platform's error as an HRESULT otherwise.
    virtual HRESULT Open(LPCWSTR path);
    // The chain over an open file: the result of the first reader that took it, else 0.
    virtual int Parse(mediainfo::MediaFile& file);

    T_MEDIA_INFO m_info;

private:
    int ReadImage(mediainfo::MediaFile& file);
    int ReadRiff(mediainfo::MediaFile& file);
    int ReadMp4(mediainfo::MediaFile& file);
    int ReadAsf(mediainfo::MediaFile& file);
    int ReadOgg(mediainfo::MediaFile& file);
    int ReadMpegPs(mediainfo::MediaFile& file);
    int ReadMp3(mediainfo::MediaFile& file);
    int ReadFlac(mediainfo::MediaFile& file);
    int ReadApe(mediainfo::MediaFile& file);
    int ReadFlv(mediainfo::MediaFile& file);

    std::unique_ptr<mediainfo::MediaFile> m_hFile;
};

// The record as construction leaves it.
void InitMediaInfo(T_MEDIA_INFO& info);
