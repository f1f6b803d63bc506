// Frame building and the reader's resynchronisation.
#include "system/BtFrame.h"

#include <algorithm>
#include <cstring>

#include "system/BtLog.h"

namespace btlink {

std::optional<T_BT_MSG> BuildFrame(BYTE id, BYTE len, const BYTE* data) {
    if (len > BT_DATA_MAX || (len > 0 && data == nullptr)) return std::nullopt;
    T_BT_MSG frame;
    frame.id = id;
    frame.len = len;
    if (len > 0) std::memcpy(frame.data, data, len);
    return frame;
}

std::optional<T_BT_MSG> BuildFrame(const T_BT_SEND_RECORD& record) {
    return BuildFrame(record.id, record.len, record.data);
}

std::span<const BYTE, BT_FRAME_SIZE> FrameBytes(const T_BT_MSG& frame) {
    return std::span<const BYTE, BT_FRAME_SIZE>(reinterpret_cast<const BYTE*>(&frame),
                                                BT_FRAME_SIZE);
}

size_t CopyFrameData(const T_BT_MSG& frame, size_t from, BYTE* out, size_t room) {
    std::span<const BYTE> data = FrameData(frame);
    if (from >= data.size()) return 0;
    size_t n = std::min(data.size() - from, room);
    std::memcpy(out, data.data() + from, n);
    return n;
}

void BtFrameReader::Feed(std::span<const BYTE> bytes, const Sink& sink) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    size_t at = 0;
    while (at < buffer_.size()) {
        if (buffer_[at] != BT_START_BYTE) {
            ++run_;
            runWorthALine_ = runWorthALine_ || buffer_[at] != 0;  // zeros are idle fill
            ++skipped_;
            ++at;
            continue;
        }
        EndRun();
        if (buffer_.size() - at < 3) break;  // len not here yet
        if (buffer_[at + 2] > BT_DATA_MAX) {
            BtLog("[BT STD]  Frame dropped: id[%d] len[%d] above %d\n", buffer_[at + 1],
                  buffer_[at + 2], static_cast<int>(BT_DATA_MAX));
            ++dropped_;
            ++damaged_;
            ++at;  // the next start byte may begin a good frame
            continue;
        }
        if (buffer_.size() - at < BT_FRAME_SIZE) break;
        T_BT_MSG frame;
        std::memcpy(&frame, buffer_.data() + at, BT_FRAME_SIZE);
        at += BT_FRAME_SIZE;
        if (sink) sink(frame);
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
}

void BtFrameReader::EndRun() {
    if (runWorthALine_) {
        BtLog("[BT STD]  %d byte(s) skipped: they begin no frame\n", static_cast<int>(run_));
        ++damaged_;
    }
    run_ = 0;
    runWorthALine_ = false;
}

}  // namespace btlink
