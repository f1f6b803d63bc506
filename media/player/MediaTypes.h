#pragma once
// Which files the player takes for music and which for video, by extension. The code is
// also the row icon of the file list.
#include "ce/types.h"

enum MEDIA_TYPE : DWORD {
    MEDIA_NONE = 0,  // not a media file, or a folder
    MEDIA_MP3 = 1,
    MEDIA_OGG = 2,
    MEDIA_WAV = 3,
    // 4 is not used.
    MEDIA_FLAC = 5,
    MEDIA_APE = 6,
    MEDIA_AVI = 7,
    MEDIA_WMV = 8,
    MEDIA_MPG = 9,
    MEDIA_MP4 = 10,
    MEDIA_MOV = 11,
    MEDIA_MKV = 12,
    MEDIA_TS = 13,
    MEDIA_3GP = 14,
    MEDIA_3GA = 15,
    MEDIA_ASF = 16,
    MEDIA_FLV = 17,
    MEDIA_VIDEO_OTHER = 18,
    MEDIA_AUDIO_OTHER = 19,
};

// The audio code of a file name by the text from its last ".", without regard to case;
// MEDIA_NONE for other names and names without ".".
MEDIA_TYPE GetAudioFileType(LPCWSTR fileName);

// As GetAudioFileType for video; also MEDIA_NONE for the "._" companion files that another
// operating system leaves beside each file on storage.
MEDIA_TYPE GetVideoFileType(LPCWSTR fileName);
