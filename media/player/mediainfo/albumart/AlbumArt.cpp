// APIC frame (id3.org ID3v2.3/2.4): text encoding (1), MIME type (Latin-1, zero-ended),
// picture type (1), description (in the frame's encoding, zero-ended: two zero bytes for
// UTF-16), picture data to the end of the frame.
#include "albumart/AlbumArt.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <cstring>

#include "MediaFile.h"
#include "ReaderUtil.h"
#include "ce/text.h"

using namespace mediainfo;

namespace {

constexpr size_t kHeadBytes = 1024;
// Pairs at the end of a JPEG picture in which its end marker must lie.
constexpr size_t kJpegEndPairs = 32;

std::atomic<PictureDecoderFactory> g_decoderFactory{nullptr};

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

void SetPictureDecoderFactory(PictureDecoderFactory factory) {
    g_decoderFactory = factory;
}

int CApicExtractor::FindPicture(uint32_t tagSize) {
    if (tagSize > m_fileSize) return 0;
    auto tag =
        m_file.Read(0, static_cast<size_t>(std::min<uint64_t>(uint64_t(tagSize) + 10, m_fileSize)));
    if (!tag) return 0;
    if (!StartsWith(*tag, "ID3") || tag->size() < 10) return 1;
    std::span<const uint8_t> b(*tag);
    bool synchsafe = b[3] >= 4;
    uint64_t pos = 10;
    while (pos + 10 < b.size()) {
        uint32_t id = Be32(b, pos);
        if (id == 0) break;
        uint32_t size = synchsafe ? Synchsafe32(b, pos + 4) : Be32(b, pos + 4);
        uint64_t data = pos + 10;
        if (data + size > b.size()) break;
        pos = data + size;
        if (id != FourCC('A', 'P', 'I', 'C')) continue;
        auto d = b.subspan(data, size);
        static constexpr uint8_t kJpeg[] = {0xFF, 0xD8};
        static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
        bool jpeg = (size >= 11 && std::memcmp(d.data() + 1, "image/jpeg", 10) == 0) ||
                    (size >= 10 && std::memcmp(d.data() + 1, "image/jpg", 9) == 0);
        bool png = size >= 11 && std::memcmp(d.data() + 1, "image/png", 10) == 0;
        // The picture runs from its signature to the frame's end: the frame measures it.
        auto start = PictureStart(d);
        if (jpeg) {
            std::optional<size_t> at;
            if (start && StartsWith(d, "\xFF\xD8", *start))
                at = start;
            else
                at = Find(d, 1, kJpeg, sizeof kJpeg);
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
            std::optional<size_t> at;
            if (start && StartsWith(d, "\x89PNG", *start))
                at = start;
            else
                at = Find(d, 1, kPng, sizeof kPng);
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

CImagingPicture::CImagingPicture() {
    if (auto make = g_decoderFactory.load()) m_pFactory = make();
    if (!m_pFactory) DebugPrint("CoCreateInstance failed, hr: 0x%08x\r\n", unsigned(E_NOINTERFACE));
}

CImagingPicture::~CImagingPicture() {
    ReleaseImage();
}

int CImagingPicture::PrepareImage(LPCWSTR path) {
    if (!m_pFactory) return 0;
    uint32_t w = 0, h = 0;
    HRESULT hr = m_pFactory->Prepare(path, w, h);
    if (FAILED(hr)) {
        DebugPrint("CreateImageDecoder failed, hr: 0x%08x\r\n", unsigned(hr));
        m_pFactory->Release();
        return 0;
    }
    width = w;
    height = h;
    m_prepared = true;
    return 1;
}

int CImagingPicture::DecodeImage() {
    if (!m_pFactory || !m_prepared) return 0;
    HRESULT hr = m_pFactory->Decode();
    if (FAILED(hr)) {
        DebugPrint("Decoding failed, hr = 0x%08x\r\n", unsigned(hr));
        return 0;
    }
    m_decoded = true;
    return 1;
}

bool CImagingPicture::Draw(HDC hdc, const RECT& dst) {
    return m_pFactory && m_decoded && m_pFactory->Draw(hdc, dst);
}

void CImagingPicture::ReleaseImage() {
    if (m_pFactory) m_pFactory->Release();
    m_prepared = m_decoded = false;
    width = height = 0;
}

CAlbumArt::CAlbumArt() : m_pPicture(std::make_unique<CImagingPicture>()) {}

CAlbumArt::~CAlbumArt() {
    Reset();
}

std::pair<uint32_t, uint32_t> CAlbumArt::Locked() {
    std::lock_guard lock(m_lock);
    return {m_width, m_height};
}

void CAlbumArt::Reset() {
    std::lock_guard lock(m_lock);
    if (m_pPicture) m_pPicture->ReleaseImage();
    m_path.clear();
    m_width = m_height = 0;
}

int CAlbumArt::DecoderAlbumArtJPG(LPCWSTR pictureFile) {
    // Decoded into a picture of its own, off the lock; the window thread keeps drawing the
    // previous one until the new one is handed over whole.
    auto fresh = std::make_unique<CImagingPicture>();
    DebugPrint("[WINCE] DecoderAlbumArtJPG[%s]\n", ce::to_utf8(pictureFile).c_str());
    if (!fresh->PrepareImage(pictureFile)) {
        DebugPrint("[PrepareImage Fail\n");
        fresh->ReleaseImage();
        return 0;
    }
    if (!fresh->DecodeImage()) {
        DebugPrint("[DecodeImage Fail\n");
        fresh->ReleaseImage();
        return 0;
    }
    std::unique_ptr<CImagingPicture> old;
    {
        std::lock_guard lock(m_lock);
        m_width = fresh->width;
        m_height = fresh->height;
        old = std::exchange(m_pPicture, std::move(fresh));
    }
    return 1;
}

int CAlbumArt::LoadFromId3(LPCWSTR mediaPath, LPCWSTR pictureFile) {
    auto source = OpenCeFile(mediaPath);
    if (!source) return 0;
    MediaFile file(*source);
    auto picture = ExtractAlbumArt(file);
    source.reset();  // the media file is closed on every path
    if (!picture || picture->empty()) return 0;
    if (!WriteCeFile(pictureFile, *picture)) return 0;
    if (!DecoderAlbumArtJPG(pictureFile)) return 0;
    std::lock_guard lock(m_lock);
    m_path = pictureFile;
    return 1;
}

bool CAlbumArt::DrawPicture(HDC hdc, const RECT& dst) {
    std::lock_guard lock(m_lock);
    return m_pPicture && m_pPicture->Draw(hdc, dst);
}

bool CAlbumArt::HasPicture() {
    std::lock_guard lock(m_lock);
    return m_pPicture && m_pPicture->HasImage();
}
