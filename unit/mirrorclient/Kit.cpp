/*
 * Loads two plug-in DLLs, one that rescales RGBA frames to the client size and one that plays and
 * records sound, and logs the calls made to them as JSON lines. Loading comes first, since it
 * resolves the entry points; a plug-in that can't be used leaves null pointers, so frames pass
 * through unscaled and play or record return false. Sound then runs through callbacks: the plug-in
 * is handed a stream's address, pulls samples from it or pushes recorded data into it, and a mutex
 * in the stream guards what both sides touch.
 */
#include "Kit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ce/json.h"
#include "ce/clock.h"
#include "ce/kernel.h"
#include "ce/text.h"

namespace mirrorclient {
namespace {

constexpr int kFormatRgba = 0;
constexpr int kRgbaBytes = 4;
// 16000 samples a second, one channel, 16 bits: 32000 bytes for each second recorded.
constexpr int kRecordRate = 16000, kRecordChannels = 1, kRecordBits = 16;

ce::JsonArray args_of(std::initializer_list<int64_t> values) {
    ce::JsonArray out;
    for (int64_t v : values) out.add(v);
    return out;
}

// Gives null when the DLL has no such export. The cast is unchecked, so Fn must match the exported
// function's real signature.
template <class Fn>
Fn lookup(HMODULE lib, const char* name) {
    return reinterpret_cast<Fn>(GetProcAddress(lib, name));
}

}  // namespace

// Streams close and the scaler shuts down while their DLLs are still loaded, because both steps
// call into them.
Kit::~Kit() {
    stop_audio();
    unload_scaler();
    if (sound_) FreeLibrary(sound_);
}

// When the plug-in call is written as the result argument, it runs before this body, so "t" is the
// time after the call returned.
void Kit::log_call(const char* call, const ce::JsonArray& args, int64_t result) {
    log_.line(ce::JsonObject()
                  .add("t", ce::clock::now_ms())
                  .add("call", call)
                  .add("args", args)
                  .add("rc", result)
                  .str());
}

// Clearing the pointers makes a second call harmless and turns later scale() calls into a plain
// pass-through.
void Kit::unload_scaler() {
    if (scale_deinit_) log_call("scale_deinit", ce::JsonArray(), scale_deinit_());
    scale_resample_ = nullptr;
    scale_deinit_ = nullptr;
    if (zoom_) FreeLibrary(zoom_);
    zoom_ = nullptr;
}

// The folder must end in a separator, since the file name is appended as it is: "C:/kit" would
// give "C:/kitzoomplug.dll".
void Kit::load(const std::u16string& folder, int client_width, int client_height) {
    client_width_ = client_width;
    client_height_ = client_height;
    auto load_one = [&](const char16_t* file) {
        HMODULE lib = LoadLibraryW((folder + file).c_str());
        log_.line(ce::JsonObject()
                      .add("t", ce::clock::now_ms())
                      .add("event", "load")
                      .add("file", ce::to_utf8(folder + file))
                      .add("ok", lib != nullptr)
                      .add("error", uint64_t{lib ? 0 : GetLastError()})
                      .str());
        return lib;
    };
    if ((zoom_ = load_one(u"zoomplug.dll"))) {
        ce::kernel::pin_loaded_libraries();  // a plug-in given up keeps its platform's state
        auto init = lookup<ScaleInit>(zoom_, "scale_init");
        scale_resample_ = lookup<ScaleResample>(zoom_, "scale_resample");
        scale_deinit_ = lookup<ScaleDeinit>(zoom_, "scale_deinit");
        // Starts as a failure, so a missing entry point takes the same way out as a scale_init
        // that returns a negative value.
        int rc = -1;
        if (init && scale_resample_ && scale_deinit_) {
            rc = init(kFormatRgba, kRgbaBytes, client_width, client_height);
            log_call("scale_init", args_of({kFormatRgba, kRgbaBytes, client_width, client_height}),
                     rc);
        }
        if (rc < 0) {
            // Given up without scale_deinit, as the kit does.
            scale_resample_ = nullptr;
            // With this null, unload_scaler() won't call scale_deinit for a plug-in that never
            // started.
            scale_deinit_ = nullptr;
            FreeLibrary(zoom_);
            zoom_ = nullptr;
        }
    }
    if ((sound_ = load_one(u"soundplug.dll"))) {
        audioout_open_ = lookup<AudioOpen>(sound_, "audioout_open");
        audioout_close_ = lookup<AudioClose>(sound_, "audioout_close");
        audioin_open_ = lookup<AudioOpen>(sound_, "audioin_open");
        audioin_close_ = lookup<AudioClose>(sound_, "audioin_close");
        // All four or none: play() and record() test only their open pointer and rely on the
        // matching close being there.
        if (!audioout_open_ || !audioout_close_ || !audioin_open_ || !audioin_close_) {
            audioout_open_ = audioin_open_ = nullptr;
            audioout_close_ = audioin_close_ = nullptr;
        }
        ce::kernel::pin_loaded_libraries();
    }
}

// Without a scaler the frame is the caller's own buffer at its own size. A negative result marks
// it dropped, still with the input's pixels and size.
Kit::Frame Kit::scale(uint8_t* rgba, int width, int height) {
    Frame f{rgba, width, height, false};
    if (!scale_resample_) return f;
    void* out = nullptr;
    // Passed in as the wanted client size and read back as the size of the picture returned.
    int w = client_width_, h = client_height_;
    int rc = scale_resample_(rgba, kFormatRgba, kRgbaBytes, width, height, &out, &w, &h);
    // The plug-ins and the GL driver the first frame brought stay mapped: each plug-in has a
    // platform of its own, and Mesa unloads its driver at every eglTerminate.
    if (!pinned_) ce::kernel::pin_loaded_libraries();
    pinned_ = true;
    log_.line(ce::JsonObject()
                  .add("t", ce::clock::now_ms())
                  .add("call", "scale_resample")
                  .add("args", args_of({kFormatRgba, kRgbaBytes, width, height, client_width_,
                                        client_height_}))
                  .add("rc", rc)
                  .add("scaled", out != rgba)
                  .add("width", w)
                  .add("height", h)
                  .str());
    if (rc < 0) {
        f.dropped = true;
        return f;
    }
    // May be the caller's buffer again, logged as "scaled" false, so rgba has to outlive the use
    // of the frame.
    f.pixels = static_cast<const uint8_t*>(out);
    f.width = w;
    f.height = h;
    return f;
}

bool Kit::opens(int stream_id, int rate, int channels, int bits) {
    return stream_id < kMaxStreamId && rate > 0 && channels > 0 && bits > 0;
}

void Kit::on_error(void* context, int error, int) {
    auto* s = static_cast<Stream*>(context);
    s->kit->log_.line(ce::JsonObject()
                          .add("t", ce::clock::now_ms())
                          .add("callback", "error")
                          .add("stream", s->id)
                          .add("error", error)
                          .str());
}

// Hands out the next piece of the samples, and played never passes their size. With 10000 bytes
// and requests of 4096 it returns 4096, 4096, 1808, then 0, and that first 0 logs "played" once.
int Kit::on_fill(void* context, void* data, int size) {
    auto* s = static_cast<Stream*>(context);
    std::lock_guard guard(s->mu);
    const size_t left = s->samples.size() - s->played;
    // The clamp keeps a negative size from becoming a huge unsigned count.
    const size_t n = std::min(left, static_cast<size_t>(std::max(size, 0)));
    std::memcpy(data, s->samples.data() + s->played, n);
    s->played += n;
    if (n == 0 && !s->told_end) {
        s->told_end = true;
        s->kit->log_.line(ce::JsonObject()
                              .add("t", ce::clock::now_ms())
                              .add("event", "played")
                              .add("stream", s->id)
                              .add("bytes", uint64_t{s->played})
                              .str());
    }
    return static_cast<int>(n);  // 0 once all is played: nothing more yet
}

// Returns size only if every byte was written; a short write, a negative size or a file already
// closed gives -1.
int Kit::on_data(void* context, void* data, int size) {
    auto* s = static_cast<Stream*>(context);
    std::lock_guard guard(s->mu);
    if (!s->file || size < 0) return -1;
    return std::fwrite(data, 1, static_cast<size_t>(size), s->file) == static_cast<size_t>(size)
               ? size
               : -1;
}

// One playback at a time: the handle stays set after the last sample, so stop_audio() must come
// before the next play().
bool Kit::play(int stream_id, WavData wav) {
    if (!audioout_open_ || out_.handle) return false;
    if (!opens(stream_id, wav.rate, wav.channels, wav.bits)) {
        log_.line(ce::JsonObject()
                      .add("t", ce::clock::now_ms())
                      .add("event", "refused")
                      .add("stream", stream_id)
                      .str());
        return false;
    }
    {
        // The stream is filled in before the open call, as the callbacks may use it from then on.
        // The lock ends with this block, so on_fill can take it during the open.
        std::lock_guard guard(out_.mu);
        out_.kit = this;
        out_.id = stream_id;
        out_.samples = std::move(wav.samples);
        out_.played = 0;
        out_.told_end = false;
    }
    int rc =
        audioout_open_(wav.rate, wav.channels, wav.bits, &out_, on_error, on_fill, &out_.handle);
    log_call("audioout_open", args_of({wav.rate, wav.channels, wav.bits}), rc);
    // Otherwise a failed open could leave a handle that blocks later plays and gets closed by
    // stop_audio().
    if (rc != 0) out_.handle = nullptr;
    return rc == 0;
}

bool Kit::record(int stream_id, const std::filesystem::path& file) {
    if (!audioin_open_ || in_.handle ||
        !opens(stream_id, kRecordRate, kRecordChannels, kRecordBits))
        return false;
    {
        std::lock_guard guard(in_.mu);
        in_.kit = this;
        in_.id = stream_id;
        // The file gets just the bytes on_data receives, with no header. An existing file is
        // emptied.
        in_.file = std::fopen(file.c_str(), "wb");
        if (!in_.file) return false;
    }
    int rc = audioin_open_(kRecordRate, kRecordChannels, kRecordBits, &in_, on_error, on_data,
                           &in_.handle);
    log_call("audioin_open", args_of({kRecordRate, kRecordChannels, kRecordBits}), rc);
    if (rc != 0) {
        in_.handle = nullptr;
        std::lock_guard guard(in_.mu);
        std::fclose(in_.file);
        in_.file = nullptr;
    }
    return rc == 0;
}

void Kit::stop_audio() {
    if (out_.handle) {
        log_call("audioout_close", ce::JsonArray(), audioout_close_(out_.handle));
        out_.handle = nullptr;
    }
    if (in_.handle) {
        log_call("audioin_close", ce::JsonArray(), audioin_close_(in_.handle));
        in_.handle = nullptr;
        // The lock is taken only after the close call, so an on_data still running can finish.
        // Nulling the file under it makes any later on_data return -1.
        std::lock_guard guard(in_.mu);
        if (in_.file) std::fclose(in_.file);
        in_.file = nullptr;
    }
}

}  // namespace mirrorclient
