// APIC frame (id3.org ID3v2.3/2.4): text encoding (1), MIME type (Latin-1, zero-ended),
// picture type (1), description (in the frame's encoding, zero-ended: two zero bytes for
// UTF-16), picture data to the end of the frame.
#include "albumart/ApicExtractor.h"

#include <algorithm>
#include <cstring>

#include "MediaFile.h"
#include "ReaderUtil.h"

using namespace mediainfo;

namespace {

constexpr size_t kHeadBytes = 1024;
// Pairs at the end of a JPEG picture in which its end marker must lie.
constexpr size_t kJpegEndPairs = 32;

// Where the picture data of an APIC frame starts, by its layout; nothing when the layout
// does not hold.
std::optional<size_t> PictureStart(std::span<const uint8_t> d) {
    if (d.empty()) return std::nullopt;
    uint8_t enc = d[0];
    size_t i = 1;
    while (i < d.size() && d[i] != 0) ++i;  // MIME type
    i += 2;                                 // its terminator and the picture type
    if (enc == 1 || enc == 2) {
        while (i + 1 < d.size() && (d[i] != 0 || d[i + 1] != 0)) i += 2;
        i += 2;
    } else {
        while (i < d.size() && d[i] != 0) ++i;
        i += 1;
    }
    if (i > d.size()) return std::nullopt;
    return i;
}

std::optional<size_t> Find(std::span<const uint8_t> d, size_t from, const uint8_t* sig, size_t n) {
    for (size_t i = from; i + n <= d.size(); ++i) {
        if (std::memcmp(d.data() + i, sig, n) == 0) return i;
    }
    return std::nullopt;
}

}  // namespace

int CApicExtractor::FindPicture(uint32_t tagSize) {
    if (tagSize > m_fileSize) return 0;
    auto tag =
        m_file.Read(0, static_cast<size_t>(std::min<uint64_t>(uint64_t(tagSize) + 10, m_fileSize)));
    if (!tag) return 0;
    if (!StartsWith(*tag, "ID3") || tag->size() < 10) return 1;
    uint64_t pos = 10;
    while (auto frame = NextId3v2Frame(*tag, pos)) {
        if (frame->id != FourCC('A', 'P', 'I', 'C')) continue;
        auto d = frame->body;
        const size_t size = d.size();
        bool jpeg = (size >= 11 && std::memcmp(d.data() + 1, "image/jpeg", 10) == 0) ||
                    (size >= 10 && std::memcmp(d.data() + 1, "image/jpg", 9) == 0);
        bool png = size >= 11 && std::memcmp(d.data() + 1, "image/png", 10) == 0;
        // The picture runs from its signature to the frame's end: the frame measures it.
        auto start = PictureStart(d);
        // Where the layout puts the picture when its signature is there, else the first
        // signature in the frame.
        auto locate = [&](const char* sig) -> std::optional<size_t> {
            if (start && StartsWith(d, sig, *start)) return start;
            return Find(d, 1, reinterpret_cast<const uint8_t*>(sig), std::strlen(sig));
        };
        if (jpeg) {
            std::optional<size_t> at = locate("\xFF\xD8");
            if (!at) break;
            auto pic = d.subspan(*at);
            bool ended = false;
            for (size_t k = pic.size(); k >= 2 && pic.size() - k < 2 * kJpegEndPairs; --k) {
                if (pic[k - 2] == 0xFF && pic[k - 1] == 0xD9) {
                    ended = true;
                    break;
                }
            }
            if (!ended) return 0;
            m_picture.emplace(pic.begin(), pic.end());
            break;
        }
        if (png) {
            std::optional<size_t> at = locate("\x89PNG");
            if (at) m_picture.emplace(d.begin() + static_cast<ptrdiff_t>(*at), d.end());
            continue;
        }
        break;
    }
    return 1;
}

std::optional<std::vector<uint8_t>> mediainfo::ExtractAlbumArt(MediaFile& file) {
    auto size = file.Size();
    if (!size || *size < kHeadBytes) return std::nullopt;
    auto head = file.Read(0, kHeadBytes);
    if (!head) return std::nullopt;
    uint32_t tagSize = StartsWith(*head, "ID3") ? Synchsafe32(*head, 6) : 0;
    if (*size < uint64_t(tagSize) + kHeadBytes) return std::nullopt;
    CApicExtractor extractor(file, *size);
    if (extractor.FindPicture(tagSize) != 1) return std::nullopt;
    return extractor.picture();
}
