// BMP decoder (the Windows bitmap file format: BITMAPFILEHEADER, an info header of the
// core (12), version 1 (40), 2 (52), 3 (56), 4 (108) or 5 (124) kind, optional bit-field
// masks, a palette, then the pixel rows, bottom-up unless the height is negative).
//
//   offset  size  field
//   0       2     "BM"
//   2       4     file size (not trusted)
//   10      4     offset of the pixel data
//   14      4     info header size; the header follows
#include <algorithm>
#include <array>
#include <cstring>

#include "ce/gdi_image.h"

namespace ce::gdi {
namespace {

// Decodes BMP data to XRGB8888 pixels and writes 24-bit BMP files. Decoding parses the first block
// of the file through a bounds-checked reader, then tests size, compression, masks, palette and
// data offset in turn before it asks admit and allocates the picture. After that either the RLE
// decoder fills a buffer of palette indexes, or rows are read in bands and converted by a loop
// chosen for the bit depth. The overload for a file in memory wraps its span as a reader and takes
// the same path.
constexpr size_t kFileHeader = 14;
// The furthest byte wanted before the pixels is well inside this: 14 + 124 + 256 * 4 = 1162.
constexpr size_t kHeadBytes = 64 * 1024;  // read before the pixel data
constexpr size_t kBandBytes = 64 * 1024;  // pixel rows read at a time
constexpr int64_t kRleRunMax = 255;       // pixels of one RLE pair

// Little-endian reads at absolute offsets; a read past the end sets the sticky failure.
class Bytes {
public:
    explicit Bytes(std::span<const uint8_t> data) : data_(data) {}
    size_t size() const { return data_.size(); }
    // Compares by subtraction because offset + n could wrap around; the first test keeps the
    // subtraction from going below zero.
    bool has(size_t offset, size_t n) const {
        return offset <= data_.size() && n <= data_.size() - offset;
    }
    uint32_t u8(size_t at) { return has(at, 1) ? data_[at] : fail(); }
    uint32_t u16(size_t at) { return has(at, 2) ? data_[at] | (data_[at + 1] << 8) : fail(); }
    uint32_t u32(size_t at) {
        if (!has(at, 4)) return fail();
        // The top byte is made unsigned before its shift, since a byte of 0x80 or more moved up by
        // 24 does not fit a signed int.
        return data_[at] | (data_[at + 1] << 8) | (data_[at + 2] << 16) |
               (static_cast<uint32_t>(data_[at + 3]) << 24);
    }
    // Does no check of its own: ask has() for the whole range first, as the palette loop does.
    const uint8_t* at(size_t offset) const { return data_.data() + offset; }
    // Failed reads give 0, so a caller can read a group of fields and test this once before using
    // them.
    bool failed() const { return failed_; }

private:
    uint32_t fail() {
        failed_ = true;
        return 0;
    }
    std::span<const uint8_t> data_;
    bool failed_ = false;
};

// One colour channel of a bit-field pixel, widened to 8 bits.
struct Channel {
    // The mask as the file gives it, the position of its lowest set bit and the number of set bits
    // from there. 0x07E0 has shift 5 and 6 bits.
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    uint32_t get(uint32_t v) const {
        if (bits == 0) return 0;
        uint32_t c = (v & mask) >> shift;
        // Wider channels keep their top 8 bits: 1023 of a 10-bit channel becomes 1023 >> 2 = 255.
        if (bits >= 8) return c >> (bits - 8);
        uint32_t full = (1u << bits) - 1;
        // Scales so that the largest value becomes exactly 255, rounding to nearest. With 5 bits,
        // 16 gives (16 * 255 + 15) / 31 = 132 and 31 gives 255.
        return (c * 255 + full / 2) / full;
    }
};

// Measures the mask's single run of set bits, and leaves ch alone when it refuses. A zero mask
// must be turned away first, because the search for the lowest set bit would never find one. Bits
// above the pixel's depth are looked for only below 32 bpp, as shifting a 32-bit value by 32 is
// undefined.
bool make_channel(uint32_t mask, int bpp, Channel& ch) {
    if (mask == 0 || (bpp < 32 && (mask >> bpp) != 0)) return false;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    int bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    if (shift + bits < 32 && (mask >> (shift + bits)) != 0) return false;  // not contiguous
    ch = Channel{mask, shift, bits};
    return true;
}

std::optional<Image> refuse(std::string* why, const char* reason) {
    if (why) *why = reason;
    return std::nullopt;
}

// One shape for all header kinds. Width and height are 64-bit so that negating the lowest 32-bit
// height and multiplying the two cannot overflow. The height is stored positive, with the row
// order in top_down.
struct Header {
    int64_t width = 0, height = 0;
    bool top_down = false;
    uint32_t bpp = 0, compression = 0, colours_used = 0;
    size_t header_size = 0;
    bool core = false;
    uint32_t masks[3] = {0, 0, 0};
    bool has_masks = false;
};

// Runs of RLE8 or RLE4 data into palette indexes (bottom-up rows, as the format has them).
bool decode_rle(Bytes& b, size_t pos, const Header& h, std::vector<uint8_t>& index) {
    // x and y count from the bottom left corner. Cells that no run reaches keep the 0 the caller
    // put there and so take the first palette colour. False is returned just where a move or a
    // literal run is cut off by the end of the data.
    const int64_t w = h.width, hgt = h.height;
    int64_t x = 0, y = 0;
    const bool four = h.compression == 2;
    // Pixels outside the picture are dropped, but x still advances, so a run too long for its row
    // does not spill into the next. Row y = 0 of a picture 10 high lands in row 9 of the index
    // buffer.
    auto put = [&](uint32_t value) {
        if (x < w && y < hgt) index[static_cast<size_t>((hgt - 1 - y) * w + x)] = value;
        ++x;
    };
    while (b.has(pos, 2)) {
        uint32_t count = b.u8(pos), value = b.u8(pos + 1);
        pos += 2;
        if (count > 0) {
            for (uint32_t i = 0; i < count; ++i) {
                // An RLE4 run alternates the two halves of its byte, high half first: count 5 with
                // value 0x12 draws 1, 2, 1, 2, 1.
                put(four ? ((i & 1) ? value & 0xF : value >> 4) : value);
            }
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // move right and up
            if (!b.has(pos, 2)) return false;
            x += b.u8(pos);
            y += b.u8(pos + 1);
            pos += 2;
        } else {  // a literal run of `value` pixels, padded to a 16-bit boundary
            // Five RLE4 pixels take 3 bytes and one of padding, so pos moves by 4. The padding is
            // left out of the length test: data that ends just before it is accepted, and the loop
            // then stops.
            size_t bytes = four ? (value + 1) / 2 : value;
            if (!b.has(pos, bytes)) return false;
            for (uint32_t i = 0; i < value; ++i) {
                uint32_t byte = b.u8(pos + (four ? i / 2 : i));
                put(four ? ((i & 1) ? byte & 0xF : byte >> 4) : byte);
            }
            pos += bytes + (bytes & 1);
        }
        // Past the top row nothing more can be drawn, so the remaining data is ignored.
        if (y >= hgt) return true;
    }
    return true;  // data ended without the end mark: keep what was drawn
}

}  // namespace

// Until the headers pass and admit agrees, the only buffer sized from the file is the header block
// of at most 64 KiB. Keep new checks ahead of the allocation of the picture.
std::optional<Image> decode_bmp(uint64_t file_size, const FileReader& read, std::string* why,
                                const AdmitPicture& admit) {
    // The headers, masks and palette lie in the first few KiB; a file shorter than this is
    // read whole here.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(file_size, kHeadBytes)));
    if (read(0, head) != head.size()) return refuse(why, "file shorter than its size");
    Bytes b(head);
    if (!b.has(0, kFileHeader + 4) || b.u8(0) != 'B' || b.u8(1) != 'M') {
        return refuse(why, "not a BMP file");
    }
    const uint32_t data_offset = b.u32(10);
    Header h;
    h.header_size = b.u32(14);
    const size_t ih = kFileHeader;
    switch (h.header_size) {
        case 12:
            // This header has unsigned 16-bit sizes and no compression field, so the picture is
            // bottom-up and uncompressed by the defaults of Header.
            h.core = true;
            h.width = b.u16(ih + 4);
            h.height = b.u16(ih + 6);
            if (b.u16(ih + 8) != 1) return refuse(why, "planes is not 1");
            h.bpp = b.u16(ih + 10);
            break;
        case 40:
        case 52:
        case 56:
        case 108:
        case 124: {
            h.width = static_cast<int32_t>(b.u32(ih + 4));
            // Widened before the sign is removed: -2147483648 turns into a valid positive number,
            // which the size limit then refuses.
            int64_t height = static_cast<int32_t>(b.u32(ih + 8));
            if (b.u16(ih + 12) != 1) return refuse(why, "planes is not 1");
            h.bpp = b.u16(ih + 14);
            h.compression = b.u32(ih + 16);
            h.colours_used = b.u32(ih + 32);
            h.top_down = height < 0;
            h.height = height < 0 ? -height : height;
            break;
        }
        default:
            return refuse(why, "unknown info header size");
    }
    // Fields past the end were read as 0, so this comes before their values are used. The second
    // test covers the part of a long header that the switch does not read.
    if (b.failed() || !b.has(ih, h.header_size)) return refuse(why, "header past the end");
    if (h.width <= 0 || h.height <= 0) return refuse(why, "width or height not positive");
    // After this, width and height each fit an int, and the stride and total size computed below
    // stay far within 64 bits.
    if (h.width * h.height > kMaxImagePixels) return refuse(why, "picture too large");

    bool rle = h.compression == 1 || h.compression == 2;
    bool fields = h.compression == 3;
    if (h.compression > 3) return refuse(why, "unsupported compression");
    if ((h.compression == 1 && h.bpp != 8) || (h.compression == 2 && h.bpp != 4) ||
        (fields && h.bpp != 16 && h.bpp != 32)) {
        return refuse(why, "compression does not fit the bit depth");
    }
    if (rle && h.top_down) return refuse(why, "top-down RLE");
    if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) {
        return refuse(why, "unsupported bit depth");
    }

    size_t after_header = ih + h.header_size;
    Channel red, green, blue;
    if (fields) {
        // The masks start at 14 + 40 = 54 in both cases. After a 40-byte header they are 12 extra
        // bytes, which moves the earliest pixel data to 66; longer headers already contain them.
        size_t at = h.header_size == 40 ? after_header : ih + 40;
        if (h.header_size == 40) after_header += 12;
        for (int i = 0; i < 3; ++i) h.masks[i] = b.u32(at + 4 * i);
        if (b.failed()) return refuse(why, "bit-field masks past the end");
        if (!make_channel(h.masks[0], h.bpp, red) || !make_channel(h.masks[1], h.bpp, green) ||
            !make_channel(h.masks[2], h.bpp, blue) || (h.masks[0] & h.masks[1]) ||
            (h.masks[1] & h.masks[2]) || (h.masks[0] & h.masks[2])) {
            return refuse(why, "bad bit-field masks");
        }
    } else if (h.bpp == 16) {
        // 16 bpp without masks means 5 bits per channel. The results are not tested because these
        // constants meet make_channel's rules.
        make_channel(0x7C00, 16, red);
        make_channel(0x03E0, 16, green);
        make_channel(0x001F, 16, blue);
    }

    // Palette: RGBQUAD entries (RGBTRIPLE with the core header) right after the header.
    std::array<uint32_t, 256> palette{};
    if (h.bpp <= 8) {
        uint32_t max = 1u << h.bpp;
        // Zero means a full palette. A larger count is cut to what the depth can address, 16 for 4
        // bpp. With a smaller one the remaining entries stay black, so a pixel that names a
        // missing colour still reads inside the table.
        uint32_t count = h.colours_used == 0 || h.core ? max : h.colours_used;
        if (count > max) count = max;
        size_t entry = h.core ? 3 : 4;
        if (!b.has(after_header, count * entry)) return refuse(why, "palette past the end");
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = b.at(after_header + i * entry);
            palette[i] = (p[2] << 16) | (p[1] << 8) | p[0];
        }
    }

    // A gap between the palette and the pixels is allowed, an overlap is not. The second test also
    // keeps file_size - data_offset above zero in the checks that follow.
    if (data_offset < after_header || data_offset >= file_size) {
        return refuse(why, "pixel data offset outside the file");
    }
    // Rows are padded to 4 bytes: 5 pixels at 24 bpp are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes.
    const int64_t stride = ((h.width * h.bpp + 31) / 32) * 4;
    if (!rle && file_size - data_offset < static_cast<uint64_t>(stride * h.height)) {
        return refuse(why, "pixel data past the end (truncated file)");
    }
    // An RLE pair draws at most 255 pixels: a picture larger than its data can draw is
    // refused before it is made, so a small file cannot ask for a large picture.
    if (rle &&
        h.width * h.height > (static_cast<int64_t>(file_size - data_offset) / 2 + 1) * kRleRunMax) {
        return refuse(why, "RLE data too short for the picture");
    }

    // Agreement does not promise a picture: reading the pixels can still fail afterwards, so a
    // caller that reserves something in admit must handle an empty result.
    if (admit && !admit(static_cast<int>(h.width), static_cast<int>(h.height)))
        return refuse(why, "refused by its reader");
    Image image;
    image.width = static_cast<int>(h.width);
    image.height = static_cast<int>(h.height);
    image.pixels.assign(static_cast<size_t>(h.width * h.height), 0);

    if (rle) {
        // Runs jump about the data: it is read whole.
        std::vector<uint8_t> whole(static_cast<size_t>(file_size));
        // The headers are read again with the rest so that data_offset, counted from the start of
        // the file, can be used unchanged.
        if (read(0, whole) != whole.size()) return refuse(why, "file shorter than its size");
        Bytes all(whole);
        std::vector<uint8_t> index(image.pixels.size(), 0);
        if (!decode_rle(all, data_offset, h, index)) return refuse(why, "RLE run past the end");
        for (size_t i = 0; i < index.size(); ++i) image.pixels[i] = palette[index[i]];
        return image;
    }

    // The rows in the file's order, a band of them read at a time.
    const size_t row_bytes = static_cast<size_t>(stride);
    // At least one row, so a row wider than the band size is read by itself. At 2400 bytes a row a
    // band holds 65536 / 2400 = 27 rows.
    const int64_t band_rows =
        std::min<int64_t>(h.height, std::max<size_t>(1, kBandBytes / row_bytes));
    std::vector<uint8_t> band(static_cast<size_t>(band_rows) * row_bytes);
    int64_t band_first = 0, band_count = 0;
    // Rows must be asked for in rising order, since only a row past the band's end triggers a
    // read. With 27 rows to a band, row 27 loads rows 27 to 53 over the old ones, so an earlier
    // pointer no longer shows its row. Null means the reader came up short.
    auto row_at = [&](int64_t row) -> const uint8_t* {
        if (row >= band_first + band_count) {
            band_first = row;
            band_count = std::min(band_rows, h.height - row);
            std::span<uint8_t> want(band.data(), static_cast<size_t>(band_count) * row_bytes);
            if (read(data_offset + static_cast<uint64_t>(row) * row_bytes, want) != want.size())
                return nullptr;
        }
        return band.data() + static_cast<size_t>(row - band_first) * row_bytes;
    };
    // One row's conversion, chosen once for the depth rather than for every pixel.
    const int64_t width = h.width;
    bool complete = true;
    // Walks the rows in file order and stops at the first failed read. In a bottom-up picture 10
    // high, file row 0 is written to image row 9.
    auto each_row = [&](auto convert) {
        for (int64_t row = 0; row < h.height && complete; ++row) {
            const uint8_t* src = row_at(row);
            complete = src != nullptr;
            int64_t out_row = h.top_down ? row : h.height - 1 - row;
            if (complete) convert(src, &image.pixels[static_cast<size_t>(out_row * width)]);
        }
    };
    auto masked = [&](uint32_t v) {
        return (red.get(v) << 16) | (green.get(v) << 8) | blue.get(v);
    };
    switch (h.bpp) {
        case 1:
            each_row([&](const uint8_t* src, uint32_t* out) {
                // The leftmost pixel is the highest bit: x = 9 is bit 6 of the second byte.
                for (int64_t x = 0; x < width; ++x)
                    out[x] = palette[(src[x / 8] >> (7 - x % 8)) & 1];
            });
            break;
        case 4:
            each_row([&](const uint8_t* src, uint32_t* out) {
                // Even pixels are in the high half of the byte, odd ones in the low half.
                for (int64_t x = 0; x < width; ++x)
                    out[x] = palette[(src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
            });
            break;
        case 8:
            each_row([&](const uint8_t* src, uint32_t* out) {
                for (int64_t x = 0; x < width; ++x) out[x] = palette[src[x]];
            });
            break;
        case 16:
            each_row([&](const uint8_t* src, uint32_t* out) {
                for (int64_t x = 0; x < width; ++x)
                    out[x] = masked(src[2 * x] | (src[2 * x + 1] << 8));
            });
            break;
        case 24:
            each_row([&](const uint8_t* src, uint32_t* out) {
                for (int64_t x = 0; x < width; ++x) {
                    const uint8_t* p = src + 3 * x;
                    out[x] = (p[2] << 16) | (p[1] << 8) | p[0];
                }
            });
            break;
        case 32:
            if (fields) {
                each_row([&](const uint8_t* src, uint32_t* out) {
                    for (int64_t x = 0; x < width; ++x) {
                        const uint8_t* p = src + 4 * x;
                        out[x] = masked(p[0] | (p[1] << 8) | (p[2] << 16) |
                                        (static_cast<uint32_t>(p[3]) << 24));
                    }
                });
            } else {
                each_row([&](const uint8_t* src, uint32_t* out) {
                    for (int64_t x = 0; x < width; ++x) {
                        const uint8_t* p = src + 4 * x;
                        // The fourth byte is left out, so the high byte of the result is 0
                        // whatever the file holds there.
                        out[x] = (p[2] << 16) | (p[1] << 8) | p[0];
                    }
                });
            }
            break;
    }
    // The file was cut after it was measured.
    if (!complete) return refuse(why, "pixel data past the end (truncated file)");
    return image;
}

std::optional<Image> decode_bmp(std::span<const uint8_t> file, std::string* why) {
    // The reader gives 0 bytes from the end onwards and a short count across it, as FileReader
    // asks. No admit is passed, so the size limit alone decides. An empty span is refused as not a
    // BMP file.
    return decode_bmp(
        file.size(),
        [file](uint64_t offset, std::span<uint8_t> out) {
            if (offset >= file.size()) return size_t{0};
            const size_t n = std::min<size_t>(out.size(), file.size() - offset);
            std::memcpy(out.data(), file.data() + offset, n);
            return n;
        },
        why);
}

std::vector<uint8_t> encode_bmp24(int width, int height, std::span<const uint32_t> pixels) {
    // Too few pixels or a size that is not positive gives an empty vector; surplus pixels are
    // ignored.
    if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height)) return {};
    // Rounds up to a multiple of 4: width 5 is 15 bytes, and (15 + 3) & ~3 = 16.
    const uint32_t row = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t image = row * uint32_t(height);
    const uint32_t offset = 14 + 40;
    std::vector<uint8_t> out;
    out.reserve(offset + image);
    auto u16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    u32(offset + image);
    u32(0);
    u32(offset);
    u32(40);
    u32(uint32_t(width));
    u32(uint32_t(height));  // bottom-up
    u16(1);
    u16(24);
    u32(0);  // BI_RGB
    u32(image);
    u32(2835);  // 72 dpi in pixels per metre
    u32(2835);
    u32(0);
    u32(0);
    for (int y = height - 1; y >= 0; --y) {
        // Padding is counted from the row's own start, because the pixels begin at 54, which is
        // not a multiple of 4.
        const size_t start = out.size();
        for (int x = 0; x < width; ++x) {
            uint32_t v = pixels[size_t(y) * size_t(width) + size_t(x)];
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v >> 16));
        }
        while (out.size() - start < row) out.push_back(0);
    }
    return out;
}

}  // namespace ce::gdi
