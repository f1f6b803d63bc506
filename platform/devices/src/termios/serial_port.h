#pragma once
// A serial port on a terminal device: the kernel's device with the platform's queue, events
// and time-outs in front of it (behaviour in ce/serial.h).
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ce/io.h"
#include "ce/serial.h"

namespace ce::devices {

class SerialPort final : public IoObject {
public:
    // Opens and configures the device (raw, its current speed); null with the last error set.
    static std::shared_ptr<SerialPort> open(const std::string& path);
    ~SerialPort() override;

    BOOL read(void* buffer, DWORD size, DWORD* done) override;
    BOOL write(const void* buffer, DWORD size, DWORD* done) override;
    BOOL flush() override { return TRUE; }
    void on_close() override;

    BOOL get_state(DCB* dcb);
    BOOL set_state(const DCB& dcb);
    BOOL setup(DWORD in_queue);
    BOOL set_timeouts(const COMMTIMEOUTS& timeouts);
    BOOL get_timeouts(COMMTIMEOUTS* timeouts);
    BOOL set_mask(DWORD mask);
    BOOL get_mask(DWORD* mask);
    BOOL wait_event(DWORD* events);
    BOOL clear_error(DWORD* errors, COMSTAT* stat);
    BOOL purge(DWORD flags);
    BOOL escape(DWORD function);
    BOOL modem_status(DWORD* status);

    explicit SerialPort(int fd);  // takes the descriptor; use open()

private:
    void pump();
    void stop_pump();
    void store_received(const uint8_t* bytes, size_t n);  // under lock_
    void raise(DWORD events);                             // under lock_
    size_t take(uint8_t* out, size_t n);                  // under lock_
    void wake(int fd);
    int tx_drain_wait_ms() const;

    const int fd_;
    int pump_wake_ = -1;  // eventfd: closing, or a write left bytes to drain
    int tx_wake_ = -1;    // eventfd: closing or a write abort, for the writer in poll()
    std::thread pump_thread_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<uint8_t> queue_;  // ring of the input queue's size
    size_t head_ = 0;
    size_t count_ = 0;
    DWORD mask_ = 0;
    DWORD history_ = 0;  // masked events since the last WaitCommEvent return
    DWORD errors_ = 0;
    uint64_t mask_generation_ = 0;
    uint64_t rx_abort_ = 0;
    uint64_t tx_abort_ = 0;
    bool closed_ = false;
    bool hung_up_ = false;
    bool tx_pending_ = false;
    DCB dcb_{};
    COMMTIMEOUTS timeouts_{};
    std::mutex write_lock_;  // one writer at a time, in call order
};

}  // namespace ce::devices
