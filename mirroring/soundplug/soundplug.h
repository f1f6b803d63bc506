#pragma once
// soundplug: the phone-mirroring kit's audio streams over waveform audio. The kit loads the
// library by name and looks these six functions up; each stream is a handle of ours that
// lives from a successful open to its close.
#ifdef __cplusplus
extern "C" {
#endif

#define SOUNDPLUG_EXPORT __attribute__((visibility("default")))

// Called as (context, error code, 0) once when a stream's thread fails.
typedef void (*AudioErrorCallback)(void* context, int error, int reserved);
// Output: fills `data` with up to `size` bytes and returns how many, 0 for nothing yet, a
// negative value for a failure. Input: takes `size` recorded bytes; negative for a failure.
typedef int (*AudioDataCallback)(void* context, void* data, int size);

SOUNDPLUG_EXPORT int audioout_open(int sampleRate, int channels, int bitsPerSample, void* context,
                                   AudioErrorCallback onError, AudioDataCallback onFill,
                                   void** handle);
SOUNDPLUG_EXPORT int audioout_close(void* handle);
SOUNDPLUG_EXPORT int audioout_checkcapability(int sampleRate, int channels, int bitsPerSample);
SOUNDPLUG_EXPORT int audioin_open(int sampleRate, int channels, int bitsPerSample, void* context,
                                  AudioErrorCallback onError, AudioDataCallback onData,
                                  void** handle);
SOUNDPLUG_EXPORT int audioin_close(void* handle);
SOUNDPLUG_EXPORT int audioin_checkcapability(int sampleRate, int channels, int bitsPerSample);

#ifdef __cplusplus
}
#endif
