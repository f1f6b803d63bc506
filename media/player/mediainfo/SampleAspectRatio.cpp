/*
 * Finds the sample aspect ratio in raw H.264 or MPEG-4 Visual headers by reading their bit fields
 * up to the ratio. The MP4 and AVI functions differ in how they locate the parameter set, by
 * length prefixes or by start codes; both hand it to ReadH264Sps, which strips the escape bytes
 * and lets ReadSpsRbsp walk the fields. GetMpeg4VisualSar searches for layer start codes and reads
 * the fields itself. No state is kept between calls, and the caller's pair is written only once
 * both terms are known to be non-zero.
 */
#include "SampleAspectRatio.h"

#include <algorithm>
#include <array>
#include <vector>

#include "BitReader.h"
#include "ByteCursor.h"

namespace mediainfo {
namespace {

struct Ratio {
    uint16_t width;
    uint16_t height;
};

// ITU-T H.264 Table E-1, aspect_ratio_idc 1..16 (14-16 are what encoders such as x264
// write for 4:3, 3:2 and 2:1).
constexpr std::array<Ratio, 16> kH264Ratios = {{{1, 1},
                                                {12, 11},
                                                {10, 11},
                                                {16, 11},
                                                {40, 33},
                                                {24, 11},
                                                {20, 11},
                                                {32, 11},
                                                {80, 33},
                                                {18, 11},
                                                {15, 11},
                                                {64, 33},
                                                {160, 99},
                                                {4, 3},
                                                {3, 2},
                                                {2, 1}}};
constexpr uint32_t kH264ExtendedSar = 255;

// ISO/IEC 14496-2 Table 6-12, aspect_ratio_info 1..5.
constexpr std::array<Ratio, 5> kMpeg4Ratios = {{{1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}}};
constexpr uint32_t kMpeg4ExtendedPar = 15;

constexpr uint8_t kNalTypeSps = 7;
// Far more than any sequence parameter set needs to reach its VUI.
constexpr size_t kMaxSpsBytes = 64 * 1024;
// num_ref_frames_in_pic_order_cnt_cycle is at most 255 (H.264 7.4.2.1.1).
constexpr uint32_t kMaxRefFramesInPocCycle = 255;

// The RBSP of one NAL unit: emulation prevention bytes (00 00 03) dropped, ending where a
// start code or the buffer ends.
std::vector<uint8_t> UnescapeNal(std::span<const uint8_t> nal) {
    std::vector<uint8_t> out;
    // The AVI path passes everything up to the end of the video chunk, so the reservation and the
    // output are both capped.
    out.reserve(nal.size() < kMaxSpsBytes ? nal.size() : kMaxSpsBytes);
    size_t zeros = 0;
    for (size_t i = 0; i < nal.size() && out.size() < kMaxSpsBytes; ++i) {
        uint8_t b = nal[i];
        if (zeros >= 2 && b <= 2) break;  // 00 00 00/01/02 cannot occur inside a NAL unit
        if (zeros >= 2 && b == 3) {
            // The count restarts after a dropped 3, so the next one needs two new zeros: 00 00 03
            // 01 becomes 00 00 01, and 00 00 03 00 00 03 becomes four zeros.
            zeros = 0;
            continue;
        }
        zeros = (b == 0) ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

bool IsHighProfile(uint32_t profile) {
    // Profiles whose SPS carries chroma format, bit depths and scaling matrices.
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
        case 144:
            return true;
        default:
            return false;
    }
}

void SkipScalingList(T_BIT_READER& br, int size) {
    int last = 8;
    int next = 8;
    // A next of 0 ends the list early: no more deltas are stored for it, and reading on would eat
    // the bits that follow. A first delta of -8 gives (8 - 8) & 255 = 0 and stops after one code.
    for (int j = 0; j < size && next != 0 && br.IsValid(); ++j) {
        next = (last + br.ReadSe()) & 255;
        last = next;
    }
}

// Variable-length codes leave the ratio at no fixed position, so the fields before it must be read
// in this exact order even where their values are dropped. The reads are not checked singly; the
// IsValid test before the pair is stored rejects a header that ran out.
bool ReadSpsRbsp(T_BIT_READER& br, uint32_t& sarWidth, uint32_t& sarHeight) {
    br.SkipBits(8);  // NAL header
    uint32_t profile = br.ReadBits(8);
    br.SkipBits(8);  // constraint flags, reserved bits
    br.SkipBits(8);  // level_idc
    br.ReadUe();     // seq_parameter_set_id
    // These fields exist only for the listed profiles; a wrong choice here would shift each later
    // field.
    if (IsHighProfile(profile)) {
        uint32_t chroma = br.ReadUe();
        if (chroma == 3) br.SkipBits(1);  // separate_colour_plane_flag
        br.ReadUe();                      // bit_depth_luma_minus8
        br.ReadUe();                      // bit_depth_chroma_minus8
        br.SkipBits(1);                   // qpprime_y_zero_transform_bypass_flag
        if (br.ReadBit()) {               // seq_scaling_matrix_present_flag
            int lists = (chroma == 3) ? 12 : 8;
            for (int i = 0; i < lists && br.IsValid(); ++i) {
                if (br.ReadBit()) SkipScalingList(br, i < 6 ? 16 : 64);
            }
        }
    }
    br.ReadUe();  // log2_max_frame_num_minus4
    uint32_t pocType = br.ReadUe();
    if (pocType == 0) {
        br.ReadUe();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        br.SkipBits(1);  // delta_pic_order_always_zero_flag
        br.ReadSe();     // offset_for_non_ref_pic
        br.ReadSe();     // offset_for_top_to_bottom_field
        uint32_t cycle = br.ReadUe();
        if (cycle > kMaxRefFramesInPocCycle) return false;
        for (uint32_t i = 0; i < cycle && br.IsValid(); ++i) br.ReadSe();
    }
    br.ReadUe();                        // max_num_ref_frames
    br.SkipBits(1);                     // gaps_in_frame_num_value_allowed_flag
    br.ReadUe();                        // pic_width_in_mbs_minus1
    br.ReadUe();                        // pic_height_in_map_units_minus1
    if (!br.ReadBit()) br.SkipBits(1);  // frame_mbs_only_flag, mb_adaptive_frame_field_flag
    br.SkipBits(1);                     // direct_8x8_inference_flag
    if (br.ReadBit()) {                 // frame_cropping_flag
        for (int i = 0; i < 4; ++i) br.ReadUe();
    }
    if (!br.ReadBit()) return false;  // vui_parameters_present_flag
    if (!br.ReadBit()) return false;  // aspect_ratio_info_present_flag
    uint32_t idc = br.ReadBits(8);
    uint32_t w = 0;
    uint32_t h = 0;
    if (idc == kH264ExtendedSar) {
        w = br.ReadBits(16);
        h = br.ReadBits(16);
    } else if (idc >= 1 && idc <= kH264Ratios.size()) {
        // The table starts at idc 1, so 14 reads index 13, which is 4:3. Values 0 and 17 to 254
        // match neither branch, leave 0:0 and are rejected below.
        w = kH264Ratios[idc - 1].width;
        h = kH264Ratios[idc - 1].height;
    }
    // A zero term means "unspecified" (H.264 E.2.1); a pair cut short is no pair.
    if (!br.IsValid() || w == 0 || h == 0) return false;
    sarWidth = w;
    sarHeight = h;
    return true;
}

}  // namespace

bool ReadH264Sps(std::span<const uint8_t> nal, uint32_t& sarWidth, uint32_t& sarHeight) {
    // Unescaping has to come first, because a leftover 3 would shift the bit fields after it.
    std::vector<uint8_t> rbsp = UnescapeNal(nal);
    T_BIT_READER br(rbsp);
    return ReadSpsRbsp(br, sarWidth, sarHeight);
}

bool GetH264SarMp4(std::span<const uint8_t> blob, uint32_t& sarWidth, uint32_t& sarHeight) {
    ByteCursor units(blob);
    // Asks for a 4-byte length and at least one byte behind it. Each turn consumes the length, so
    // units of length 0 cannot stall the loop.
    while (units.remaining() > 4) {
        auto length = units.u32be();
        if (!length || *length > units.remaining()) return false;
        if (*length == 0) continue;
        auto nal = units.bytes(*length);
        if (!nal) return false;
        // The low five bits are the unit type: 0x67 & 0x1F is 7. The first such unit decides the
        // result, even if it holds no ratio and another follows.
        if (((*nal)[0] & 0x1F) == kNalTypeSps) return ReadH264Sps(*nal, sarWidth, sarHeight);
    }
    return false;
}

bool GetH264SarAvi(std::span<const uint8_t> chunk, uint32_t& sarWidth, uint32_t& sarHeight) {
    if (chunk.size() <= 8) return false;
    // A four-byte start code 00 00 00 01 is found too, one step later. The bound leaves at least 6
    // bytes from the header byte on.
    for (size_t i = 0; i + 8 < chunk.size(); ++i) {
        if (chunk[i] == 0 && chunk[i + 1] == 0 && chunk[i + 2] == 1 &&
            (chunk[i + 3] & 0x1F) == kNalTypeSps) {
            return ReadH264Sps(chunk.subspan(i + 3), sarWidth, sarHeight);
        }
    }
    return false;
}

bool GetMpeg4VisualSar(std::span<const uint8_t> data, uint32_t& sarWidth, uint32_t& sarHeight) {
    bool found = false;
    for (size_t i = 0; i + 4 < data.size(); ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        if ((data[i + 3] & 0xF0) != 0x20) continue;  // video_object_layer_start_code
        T_BIT_READER br(data.subspan(i + 4));
        br.SkipBits(1);  // random_accessible_vol
        br.SkipBits(8);  // video_object_type_indication
        if (br.ReadBit()) {
            br.SkipBits(4);  // video_object_layer_verid
            br.SkipBits(3);  // video_object_layer_priority
        }
        // Bytes 00 88 after the start code give object type 1, no version fields and info 2, hence
        // 12:11.
        uint32_t info = br.ReadBits(4);
        uint32_t w = 0;
        uint32_t h = 0;
        if (info == kMpeg4ExtendedPar) {
            w = br.ReadBits(8);
            h = br.ReadBits(8);
        } else if (info >= 1 && info <= kMpeg4Ratios.size()) {
            w = kMpeg4Ratios[info - 1].width;
            h = kMpeg4Ratios[info - 1].height;
        }
        // par_width and par_height are never 0 (14496-2 6.3.3); a header cut short gives none.
        if (!br.IsValid() || w == 0 || h == 0) continue;
        // The scan goes on after a hit; a later header without a usable ratio leaves this pair in
        // place.
        sarWidth = w;
        sarHeight = h;
        found = true;
    }
    return found;
}

}  // namespace mediainfo
