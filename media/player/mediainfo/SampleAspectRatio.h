#pragma once
// Sample aspect ratio of a video stream, from its own headers: the VUI of an H.264 sequence
// parameter set (ITU-T H.264 7.3.2.1 and E.1.1) or the aspect_ratio_info of an MPEG-4
// Visual video object layer header (ISO/IEC 14496-2 6.2.3). Each reader sets the pair and
// returns true only when a complete, specified ratio was found; otherwise the pair is left
// as the caller set it (0:0 in the media record).
#include <cstdint>
#include <span>

namespace mediainfo {

// One H.264 sequence parameter set NAL unit, starting at its header byte, escaped as
// stored (emulation prevention bytes are removed here).
bool ReadH264Sps(std::span<const uint8_t> nal, uint32_t& sarWidth, uint32_t& sarHeight);

// MP4 form: the AVC parameter-set blob, NAL units each behind a 32-bit big-endian length;
// the first unit of type 7 is read.
bool GetH264SarMp4(std::span<const uint8_t> blob, uint32_t& sarWidth, uint32_t& sarHeight);

// AVI form: a video chunk in start-code form; the first NAL unit of type 7 is read.
bool GetH264SarAvi(std::span<const uint8_t> chunk, uint32_t& sarWidth, uint32_t& sarHeight);

// MPEG-4 Visual: every video object layer header in the buffer is looked at; the last one
// with a usable aspect ratio wins.
bool GetMpeg4VisualSar(std::span<const uint8_t> data, uint32_t& sarWidth, uint32_t& sarHeight);

}  // namespace mediainfo
