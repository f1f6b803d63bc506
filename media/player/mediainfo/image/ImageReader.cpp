// Still-image headers. JPEG (ITU-T T.81): SOI 0xFFD8, then segments of a marker and a
// big-endian length; SOF0-SOF3 carry precision (byte 4), height (5-6), width (7-8) and
// components (9). GIF (89a): "GIF", version, width and height LE at 6 and 8, packed byte 10
// (colour resolution in bits 6-4). BMP: "BM", BITMAPINFOHEADER width/height (signed LE at
// 18 and 22), bit count at 28. PNG (ISO/IEC 15948): signature, IHDR with width/height BE at
// 16 and 20 and bit depth at 24.
#include "MediaFile.h"
#include "MediaInfo.h"
#include "ReaderUtil.h"

namespace mediainfo {
namespace {

constexpr size_t kHeadBytes = 64;
// Segments walked before the frame header at most; a real JPEG has a few dozen.
constexpr uint32_t kMaxJpegSegments = 1u << 16;

struct JpegScan {
    uint32_t components = 3, precision = 8, width = 0, height = 0;
};

HRESULT ReadJpegHeader(MediaFile& file, uint64_t size, JpegScan& scan) {
    auto head = file.Read(0, 16);
    if (!head) return E_FAIL;
    auto& h = *head;
    uint8_t group = h[3] >> 4;
    if (h[2] != 0xFF || (group != 0xC && group != 0xD && group != 0xE)) {
        // Not a marker right after SOI: taken as it stands.
        scan.width = Be16(h, 2);
        scan.height = Be16(h, 4);
        scan.components = h[6];
        scan.precision = 8;
        return S_OK;
    }
    uint64_t pos = 2;
    for (uint32_t n = 0; n < kMaxJpegSegments && pos < size; ++n) {
        auto seg = file.ReadUpTo(pos, 16);
        if (!seg || seg->size() < 4) return E_FAIL;
        auto& s = *seg;
        if (s[0] != 0xFF) return E_FAIL;
        if ((s[1] & 0xFC) == 0xC0) {
            if (s.size() < 10) return E_FAIL;
            scan.precision = s[4];
            scan.height = Be16(s, 5);
            scan.width = Be16(s, 7);
            scan.components = s[9];
            return S_OK;
        }
        pos += uint64_t(Be16(s, 2)) + 2;
    }
    return E_FAIL;
}

}  // namespace
}  // namespace mediainfo

using namespace mediainfo;

int CMediaInfo::ReadImage(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return 0;
    auto head = file.Read(0, kHeadBytes);
    if (!head) return 0;
    StoreFileSize(m_info, file.Size32());
    std::span<const uint8_t> h(*head);
    auto& p = m_info.photoInfo;
    if (h[0] == 0xFF && h[1] == 0xD8) {
        JpegScan scan;
        HRESULT hr = ReadJpegHeader(file, *size, scan);
        m_info.hrErrorCode = hr;
        if (hr != S_OK) return 0;
        m_info.format = MEDIA_FORMAT_JPEG;
        p.width = scan.width;
        p.height = scan.height;
        p.colorBits = scan.precision * scan.components;
        return 1;
    }
    if (StartsWith(h, "GIF")) {
        m_info.format = MEDIA_FORMAT_GIF;
        p.width = Le16(h, 6);
        p.height = Le16(h, 8);
        p.colorBits = ((h[10] >> 4) & 7) + 1;
    } else if (StartsWith(h, "BM")) {
        m_info.format = MEDIA_FORMAT_BMP;
        p.width = Le32(h, 18);
        p.height = Le32(h, 22);
        p.colorBits = Le16(h, 28);
    } else if (StartsWith(h, "\x89PNG\r\n\x1a\n") && StartsWith(h, "IHDR", 12)) {
        m_info.format = MEDIA_FORMAT_PNG;
        p.width = Be32(h, 16);
        p.height = Be32(h, 20);
        p.colorBits = h[24];
    } else {
        return 0;
    }
    m_info.hrErrorCode = S_OK;
    return 1;
}
