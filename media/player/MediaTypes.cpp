#include "MediaTypes.h"

#include <array>

#include "ce/wstring.h"

namespace {

struct T_EXT_TYPE {
    const WCHAR* ext;
    MEDIA_TYPE type;
};

constexpr std::array<T_EXT_TYPE, 10> kAudioTypes{{
    {u".MP3", MEDIA_MP3},
    {u".OGG", MEDIA_OGG},
    {u".WAV", MEDIA_WAV},
    {u".FLAC", MEDIA_FLAC},
    {u".APE", MEDIA_APE},
    {u".WMA", MEDIA_AUDIO_OTHER},
    {u".RA", MEDIA_AUDIO_OTHER},
    {u".M4A", MEDIA_AUDIO_OTHER},
    {u".MA4", MEDIA_AUDIO_OTHER},
    {u".AAC", MEDIA_AUDIO_OTHER},
}};

constexpr std::array<T_EXT_TYPE, 21> kVideoTypes{{
    {u".AVI", MEDIA_AVI},
    {u".WMV", MEDIA_WMV},
    {u".MPG", MEDIA_MPG},
    {u".MP4", MEDIA_MP4},
    {u".MOV", MEDIA_MOV},
    {u".MKV", MEDIA_MKV},
    {u".TS", MEDIA_TS},
    {u".TP", MEDIA_TS},
    {u".3GP", MEDIA_3GP},
    {u".3GA", MEDIA_3GA},
    {u".ASF", MEDIA_ASF},
    {u".FLV", MEDIA_FLV},
    {u".RMVB", MEDIA_VIDEO_OTHER},
    {u".M2TS", MEDIA_VIDEO_OTHER},
    {u".MPEG", MEDIA_VIDEO_OTHER},
    {u".VOB", MEDIA_VIDEO_OTHER},
    {u".TRP", MEDIA_VIDEO_OTHER},
    {u".DAT", MEDIA_VIDEO_OTHER},
    {u".M4V", MEDIA_VIDEO_OTHER},
    {u".M2V", MEDIA_VIDEO_OTHER},
    {u".RM", MEDIA_VIDEO_OTHER},
}};

template <size_t N>
MEDIA_TYPE LookUpExtension(LPCWSTR fileName, const std::array<T_EXT_TYPE, N>& table) {
    if (!fileName) return MEDIA_NONE;
    const WCHAR* ext = wcsrchr(fileName, u'.');
    if (!ext) return MEDIA_NONE;
    for (const T_EXT_TYPE& row : table) {
        if (_wcsicmp(ext, row.ext) == 0) return row.type;
    }
    return MEDIA_NONE;
}

}  // namespace

MEDIA_TYPE GetAudioFileType(LPCWSTR fileName) {
    return LookUpExtension(fileName, kAudioTypes);
}

MEDIA_TYPE GetVideoFileType(LPCWSTR fileName) {
    if (fileName && fileName[0] == u'.' && fileName[1] == u'_' && wcslen(fileName) >= 5) {
        return MEDIA_NONE;
    }
    return LookUpExtension(fileName, kVideoTypes);
}
