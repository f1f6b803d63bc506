#include "stream_common.h"

#include <cstdarg>
#include <cstdio>

#include "ce/clock.h"
#include "ce/debug.h"
#include "ce/hub.h"
#include "ce/message.h"
#include "ce/text.h"

namespace soundplug {

int wave_result(MMRESULT r) {
    int v = static_cast<int>(r);
    return v >= 0 ? -(3304 + v) : v - 3304;
}

std::optional<Sizes> sizes_for(int rate, int channels, int bits) {
    // Eight channels of 32 bits at most keep a buffer well inside an int; above 384 kHz a
    // buffer would play for less than a millisecond of poll.
    if (rate <= 0 || rate > 384000 || channels <= 0 || channels > 8 || bits <= 0 || bits > 32)
        return std::nullopt;
    int period = 9600000 / rate;
    return Sizes{channels * bits * kFramesPerBuffer / 8, period, period / 2};
}

void report(const char* function, int line, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char text[1024];
    if (std::snprintf(text, sizeof text, "[ERROR-%s:%d] %s\r\n", function, line, message) < 0)
        return;
    OutputDebugStringW(ce::from_utf8(text).c_str());
}

WAVEFORMATEX pcm_format(int rate, int channels, int bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(channels);
    f.nSamplesPerSec = static_cast<DWORD>(rate);
    f.wBitsPerSample = static_cast<WORD>(bits);
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

bool StreamThread::start(LPTHREAD_START_ROUTINE routine, void* stream, int priority) {
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop_event_ || !ready_) return false;
    thread_ = CreateThread(nullptr, 0, routine, stream, 0, &id_);
    if (!thread_) return false;
    SetThreadPriority(thread_, priority);
    // A device notice posted before the thread has a queue would be lost.
    HANDLE wait[2] = {ready_, thread_};
    return WaitForMultipleObjects(2, wait, FALSE, kThreadEndMs) == WAIT_OBJECT_0;
}

void StreamThread::stop() {
    if (thread_) {
        SetEvent(stop_event_);
        if (WaitForSingleObject(thread_, kThreadEndMs) != WAIT_OBJECT_0)
            TerminateThread(thread_, 0);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    for (HANDLE* h : {&stop_event_, &ready_}) {
        if (*h) CloseHandle(*h);
        *h = nullptr;
    }
}

void StreamThread::make_queue() {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    queue_ready();
}

bool StreamThread::next_notice(UINT open, UINT close, UINT data, int poll_ms, MSG& m) const {
    while (!stopping()) {
        if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // A notice posted meanwhile ends the sleep: a stream polling at seconds (a
            // low rate) would otherwise take back the buffers a reset returns that late.
            const uint64_t until = ce::clock::deadline_after(static_cast<DWORD>(poll_ms));
            ce::hub::wait_until(
                [&] {
                    return stopping() || PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE) ||
                           ce::clock::now_ms() >= until;
                },
                until);
        } else if (m.message == data) {
            return true;
        } else if (m.message != open && m.message != close) {
            sleep(poll_ms);
        }
    }
    return false;
}

bool StreamThread::sleep(int ms) const {
    return WaitForSingleObject(stop_event_, static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

}  // namespace soundplug
