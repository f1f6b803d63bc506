#pragma once
// Codes of the events a graph queues (IMediaEvent::GetEvent).

#define EC_COMPLETE 0x01  // every renderer reached the end; param 1 the result
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03  // playing stopped on an error; param 1 the HRESULT
#define EC_TIME 0x04
#define EC_REPAINT 0x05
#define EC_STREAM_ERROR_STOPPED 0x06
#define EC_VIDEO_SIZE_CHANGED 0x0A
#define EC_CLOCK_CHANGED 0x0D
#define EC_PAUSED 0x0E
#define EC_VIDEOFRAMEREADY 0x49  // the first video frame is ready
#define EC_USER 0x8000

// The SoC's filters' own events.
#define EC_USER_DRAW_FIRST_VIDEOFRAME 0x8100
#define EC_USER_UNSUPPORTTED_VIDEO 0x83E9  // the video decoder refuses its stream
#define EC_USER_NUMBER_OF_CAPTION 0x83EA   // param 1: subtitle streams in the file
#define EC_USER_GET_SAMPLE_FAIL 0x83EB
#define EC_USER_UPDATE_SEEKABLE_DURATION 0x83ED  // param 1: a double's bits, seconds
#define EC_USER_AUDIO_DEC_ERROR 0x83F0
#define EC_USER_VIDEO_DEC_ERROR 0x83F1
#define EC_USER_SEEK_REACHED 0x8FFF  // params: the media time reached, low and high 32 bits
