#pragma once
// What the output and input streams share: the sizes a format gives, the result codes,
// the diagnostic line and the thread helpers.
#include <array>
#include <mutex>
#include <optional>

#include "ce/kernel.h"
#include "ce/message.h"
#include "ce/mmsystem.h"

namespace soundplug {

constexpr int kOk = 0;
constexpr int kFailed = -3301;
constexpr int kBuffers = 10;
constexpr int kFramesPerBuffer = 9600;
constexpr DWORD kThreadEndMs = 1000;

// A waveform function's result as the plug-in returns it.
int wave_result(MMRESULT r);

struct Sizes {
    int buffer_bytes;  // one buffer of 9600 frames
    int period_ms;     // its playing time
    int poll_ms;       // half of it: how often the threads look
};
// None for a format the sizes cannot be built for (too many channels or bits, a rate that
// leaves no poll interval).
std::optional<Sizes> sizes_for(int rate, int channels, int bits);

// "[ERROR-function:line] message" to the debug output.
void report(const char* function, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
#define SOUNDPLUG_ERROR(...) ::soundplug::report(__FUNCTION__, __LINE__, __VA_ARGS__)
// A waveform function failed: its result in the debug output, and the plug-in's code.
#define SOUNDPLUG_WAVE_FAILURE(r)                                            \
    (::soundplug::report(__FUNCTION__, __LINE__, "%d", static_cast<int>(r)), \
     ::soundplug::wave_result(r))

// A plain PCM format record.
WAVEFORMATEX pcm_format(int rate, int channels, int bits);

// 1 when the default device opens with the format (closed again at once), else 0.
template <class Handle, class Open, class Close>
int check_capability(int rate, int channels, int bits, Open open, Close close) {
    if (!sizes_for(rate, channels, bits)) return 0;
    WAVEFORMATEX f = pcm_format(rate, channels, bits);
    Handle h = nullptr;
    MMRESULT r = open(&h, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL);
    if (r != MMSYSERR_NOERROR) {
        report("checkcapability", __LINE__, "%d", static_cast<int>(r));
        return 0;
    }
    close(h);
    return 1;
}

// A stream's thread with its stop event. Waiting on the event is the thread's poll sleep,
// so a stop is seen at once.
class StreamThread {
public:
    ~StreamThread() { stop(); }
    bool start(LPTHREAD_START_ROUTINE routine, void* stream, int priority);
    // Sets the stop event and waits up to 1000 ms for the thread, then has it terminated.
    void stop();
    bool stopping() const { return WaitForSingleObject(stop_event_, 0) == WAIT_OBJECT_0; }
    // Sleeps `ms` unless stopped first; true when stopped.
    bool sleep(int ms) const;
    DWORD id() const { return id_; }
    HANDLE stop_event() const { return stop_event_; }
    bool running() const { return thread_ && WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT; }
    // Called by the thread first: the feeder says it runs, a message thread also makes its
    // queue, so that posts to it arrive.
    void queue_ready() { SetEvent(ready_); }
    void make_queue();
    // A message thread's poll: the device's next `data` notice (its `open` and `close`
    // notices are skipped; any other message costs a poll interval; with none it sleeps a
    // poll interval or until one comes); false once stopped.
    bool next_notice(UINT open, UINT close, UINT data, int poll_ms, MSG& m) const;

private:
    HANDLE thread_ = nullptr;
    HANDLE stop_event_ = nullptr;
    HANDLE ready_ = nullptr;
    DWORD id_ = 0;
};

// The thread an output stream's device posts its notices to.
DWORD output_notice_thread(void* handle);

}  // namespace soundplug
