#pragma once
// A pseudo-terminal pair for the serial peers of the simulated unit (Bluetooth module,
// micro-controller boot loader, GPS receiver): the program under test opens "COMn:", bound
// to the far end, with the real serial code; the peer holds the near end. Both ends are raw.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ce::devices {

class PtyPair {
public:
    // A new pair; nullopt (with a log line) when the host has no pseudo-terminals.
    static std::optional<PtyPair> open();
    PtyPair(PtyPair&& other) noexcept;
    PtyPair& operator=(PtyPair&& other) noexcept;
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair();  // closes both ends and removes the binding it made

    // The near end (the pseudo-terminal master), for the peer to read and write.
    int near_fd() const { return near_; }
    // The far end's host path ("/dev/pts/5").
    const std::string& far_path() const { return far_path_; }
    // The line speed the program set on the far end (baud), 0 when it cannot be read.
    uint32_t far_speed() const;
    // Bytes written to the near end that the far end has not read yet (0 when unknown).
    size_t far_queued() const;
    // Binds the device name ("COM2:") to the far end in the device table.
    bool bind(std::u16string_view device_name);

    // Writes every byte; false when the near end fails.
    bool write_all(std::span<const uint8_t> bytes);
    // Reads exactly bytes.size() bytes, waiting at most timeout_ms (host clock) in all;
    // returns how many came.
    size_t read_exact(std::span<uint8_t> bytes, int timeout_ms);

private:
    PtyPair() = default;
    void reset();
    int near_ = -1;
    int far_keep_ = -1;  // an open far end, so the near end never sees a hang-up between opens
    std::string far_path_;
    std::u16string bound_;
};

}  // namespace ce::devices
