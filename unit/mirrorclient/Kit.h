#pragma once
// The mirroring kit's side of the unit's plug-ins: "zoomplug.dll" and "soundplug.dll"
// loaded by file name from the program's folder, their exports looked up by name and called
// as the kit calls them. Every call and every callback is a line of the log.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "MessageLog.h"
#include "WavFile.h"
#include "ce/json.h"
#include "ce/types.h"

namespace mirrorclient {

// The kit opens audio only for stream ids below this, and positive formats.
inline constexpr int kMaxStreamId = 128;

class Kit {
public:
    explicit Kit(standin::MessageLog& log) : log_(log) {}
    ~Kit();
    Kit(const Kit&) = delete;
    Kit& operator=(const Kit&) = delete;

    // Loads both plug-ins from `folder` (a CE folder with its closing backslash) and starts
    // the scaler for RGBA at the client size; a negative scale_init drops it.
    void load(const std::u16string& folder, int client_width, int client_height);
    bool has_scaler() const { return scale_resample_ != nullptr; }
    bool has_audio() const { return audioout_open_ != nullptr; }

    struct Frame {
        const uint8_t* pixels = nullptr;  // RGBA
        int width = 0, height = 0;
        bool dropped = false;  // a negative resample: the kit shows nothing of it
    };
    // A frame of the phone's size as the kit shows it at the client size: scaled, or the
    // frame itself when there is no scaler or it handed the frame back.
    Frame scale(uint8_t* rgba, int width, int height);

    // Plays the WAV's samples as stream `stream_id`; false when the kit does not open it or
    // the plug-in refuses.
    bool play(int stream_id, WavData wav);
    // Records stream `stream_id` (16 kHz mono 16-bit) into `file`, raw.
    bool record(int stream_id, const std::filesystem::path& file);
    // Closes both streams; the scaler stays.
    void stop_audio();

private:
    using ScaleInit = int (*)(int, int, int, int);
    using ScaleResample = int (*)(void*, int, int, int, int, void**, int*, int*);
    using ScaleDeinit = int (*)();
    using ErrorFn = void (*)(void*, int, int);
    using DataFn = int (*)(void*, void*, int);
    using AudioOpen = int (*)(int, int, int, void*, ErrorFn, DataFn, void**);
    using AudioClose = int (*)(void*);

    // A stream object of the kit's: the plug-in's context for its callbacks.
    struct Stream {
        Kit* kit = nullptr;
        int id = 0;
        void* handle = nullptr;
        std::mutex mu;
        std::vector<uint8_t> samples;  // output: what is left to play
        size_t played = 0;
        bool told_end = false;
        FILE* file = nullptr;  // input: the recording
    };

    static void on_error(void* context, int error, int reserved);
    static int on_fill(void* context, void* data, int size);
    static int on_data(void* context, void* data, int size);
    static bool opens(int stream_id, int rate, int channels, int bits);
    void log_call(const char* call, const ce::JsonArray& args, int64_t result);
    void unload_scaler();

    standin::MessageLog& log_;
    HMODULE zoom_ = nullptr;
    ScaleResample scale_resample_ = nullptr;
    ScaleDeinit scale_deinit_ = nullptr;
    int client_width_ = 0, client_height_ = 0;
    bool pinned_ = false;

    HMODULE sound_ = nullptr;
    AudioOpen audioout_open_ = nullptr, audioin_open_ = nullptr;
    AudioClose audioout_close_ = nullptr, audioin_close_ = nullptr;
    Stream out_, in_;
};

}  // namespace mirrorclient
