#pragma once
// The module's frame, without any I/O. Every command and every indication is one frame of
// 25 bytes, the same in both directions, without a checksum:
//   0xEF id len data[22]; len counts the meaningful data bytes (0 to 22).
// The reader cuts a byte stream into frames: it skips to the next start byte, drops a frame
// whose len is above 22 (and looks for the next start byte after its start), and keeps a
// partial frame until the rest comes. A lost or stray byte costs one frame, not the link.
// Nothing in a frame tells a damaged byte from a good one: what the frame carries must be
// judged by its receiver.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "ce/types.h"

namespace btlink {

inline constexpr BYTE BT_START_BYTE = 0xEF;
inline constexpr size_t BT_FRAME_SIZE = 25;
inline constexpr size_t BT_DATA_MAX = 22;
inline constexpr BYTE BT_ID_MAX = 130;

#pragma pack(push, 1)
struct T_BT_MSG {
    BYTE start = BT_START_BYTE;
    BYTE id = 0;
    BYTE len = 0;
    BYTE data[BT_DATA_MAX] = {};
};
// A command as the screens prepare it: the frame without its start byte.
struct T_BT_SEND_RECORD {
    BYTE id = 0;
    BYTE len = 0;
    BYTE data[BT_DATA_MAX] = {};
};
#pragma pack(pop)
static_assert(sizeof(T_BT_MSG) == BT_FRAME_SIZE);
static_assert(sizeof(T_BT_SEND_RECORD) == BT_FRAME_SIZE - 1);

// A frame with id, len and len data bytes (the rest zero); nullopt when len is above 22 or
// data is null with a len above 0.
std::optional<T_BT_MSG> BuildFrame(BYTE id, BYTE len, const BYTE* data);
std::optional<T_BT_MSG> BuildFrame(const T_BT_SEND_RECORD& record);

// The frame's bytes as they go on the line.
std::span<const BYTE, BT_FRAME_SIZE> FrameBytes(const T_BT_MSG& frame);

// The data bytes a frame carries: its len bytes, never more than 22.
inline std::span<const BYTE> FrameData(const T_BT_MSG& frame) {
    return {frame.data, frame.len <= BT_DATA_MAX ? frame.len : BT_DATA_MAX};
}

// Copies at most `room` data bytes of the frame, starting at data byte `from`, into out;
// the count copied (0 when the frame has fewer than `from` bytes).
size_t CopyFrameData(const T_BT_MSG& frame, size_t from, BYTE* out, size_t room);

class BtFrameReader {
public:
    using Sink = std::function<void(const T_BT_MSG&)>;

    // Takes bytes from the line; every whole frame goes to the sink, in order. A run of
    // skipped bytes is logged as one line with its count when the next start byte ends it
    // (a run of idle zeros goes unlogged); each dropped frame is logged.
    void Feed(std::span<const BYTE> bytes, const Sink& sink);
    // Bytes kept for a frame not yet whole.
    size_t Pending() const { return buffer_.size(); }
    // Bytes skipped before a start byte and frames dropped for their len, since creation.
    size_t SkippedBytes() const { return skipped_; }
    size_t DroppedFrames() const { return dropped_; }
    // Places the line was damaged, since creation: runs of skipped bytes that were not idle
    // zeros, and dropped frames.
    size_t Damaged() const { return damaged_; }
    void Reset() {
        buffer_.clear();
        run_ = 0;
        runWorthALine_ = false;
    }

private:
    void EndRun();

    std::vector<BYTE> buffer_;
    size_t run_ = 0;  // bytes skipped since the last start byte
    bool runWorthALine_ = false;
    size_t skipped_ = 0;
    size_t dropped_ = 0;
    size_t damaged_ = 0;
};

}  // namespace btlink
