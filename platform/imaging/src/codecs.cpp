// The installed codecs as ImageCodecInfo records: one block holding the records, then
// their texts and signatures, so that the caller frees it with one CoTaskMemFree.
#include <cstring>
#include <string_view>
#include <vector>

#include "file_image.h"

namespace ce::imaging {
namespace {

struct Codec {
    const CLSID* clsid;
    const GUID* format;
    std::u16string_view name, description, extensions, mime;
    DWORD flags;
    std::string_view signature;  // the file's first bytes
};

constexpr DWORD kDecoder =
    ImageCodecFlagsDecoder | ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin;
constexpr DWORD kEncoder =
    ImageCodecFlagsEncoder | ImageCodecFlagsSupportBitmap | ImageCodecFlagsBuiltin;

const Codec kCodecs[] = {
    {&CLSID_BmpEncoder, &ImageFormatBMP, u"Built-in BMP encoder", u"BMP", u"*.BMP;*.DIB",
     u"image/bmp", kEncoder, "BM"},
    {&CLSID_BuiltinDecoder, &ImageFormatJPEG, u"Built-in JPEG decoder", u"JPEG",
     u"*.JPG;*.JPEG;*.JPE;*.JFIF", u"image/jpeg", kDecoder, "\xFF\xD8\xFF"},
    {&CLSID_BuiltinDecoder, &ImageFormatPNG, u"Built-in PNG decoder", u"PNG", u"*.PNG",
     u"image/png", kDecoder, "\x89PNG\r\n\x1A\n"},
    {&CLSID_BuiltinDecoder, &ImageFormatGIF, u"Built-in GIF decoder", u"GIF", u"*.GIF",
     u"image/gif", kDecoder, "GIF8"},
    {&CLSID_BuiltinDecoder, &ImageFormatBMP, u"Built-in BMP decoder", u"BMP", u"*.BMP;*.DIB",
     u"image/bmp", kDecoder, "BM"},
    {&CLSID_BuiltinDecoder, &ImageFormatTIFF, u"Built-in TIFF decoder", u"TIFF", u"*.TIF;*.TIFF",
     u"image/tiff", kDecoder, std::string_view("II*\0", 4)},
    {&CLSID_BuiltinDecoder, &ImageFormatIcon, u"Built-in ICO decoder", u"ICO", u"*.ICO",
     u"image/x-icon", kDecoder, std::string_view("\0\0\1\0", 4)},
};

}  // namespace

HRESULT installed_codecs(bool encoders, UINT* count, ImageCodecInfo** out) {
    if (!count || !out) return E_POINTER;
    *count = 0;
    *out = nullptr;
    const DWORD want = encoders ? ImageCodecFlagsEncoder : ImageCodecFlagsDecoder;
    std::vector<const Codec*> chosen;
    size_t texts = 0, signatures = 0;
    auto text_bytes = [](std::u16string_view t) { return (t.size() + 1) * sizeof(WCHAR); };
    for (const Codec& c : kCodecs) {
        if (!(c.flags & want)) continue;
        chosen.push_back(&c);
        texts += text_bytes(c.name) + text_bytes(c.description) + text_bytes(c.extensions) +
                 text_bytes(c.mime);
        signatures += 2 * c.signature.size();
    }
    const size_t records = chosen.size() * sizeof(ImageCodecInfo);
    // Records, then the texts (kept 2-byte aligned), then the signatures and masks.
    auto* block = static_cast<uint8_t*>(CoTaskMemAlloc(records + texts + signatures));
    if (!block) return E_OUTOFMEMORY;
    auto* info = reinterpret_cast<ImageCodecInfo*>(block);
    uint8_t* at = block + records;
    uint8_t* sig = block + records + texts;
    auto put_text = [&](std::u16string_view t) {
        auto* p = reinterpret_cast<WCHAR*>(at);
        std::memcpy(p, t.data(), t.size() * sizeof(WCHAR));
        p[t.size()] = 0;
        at += text_bytes(t);
        return p;
    };
    for (size_t i = 0; i < chosen.size(); ++i) {
        const Codec& c = *chosen[i];
        ImageCodecInfo& r = info[i];
        r = ImageCodecInfo{};
        r.Clsid = *c.clsid;
        r.FormatID = *c.format;
        r.CodecName = put_text(c.name);
        r.DllName = nullptr;
        r.FormatDescription = put_text(c.description);
        r.FilenameExtension = put_text(c.extensions);
        r.MimeType = put_text(c.mime);
        r.Flags = c.flags;
        r.Version = 1;
        r.SigCount = 1;
        r.SigSize = DWORD(c.signature.size());
        std::memcpy(sig, c.signature.data(), c.signature.size());
        r.SigPattern = sig;
        sig += c.signature.size();
        std::memset(sig, 0xFF, c.signature.size());
        r.SigMask = sig;
        sig += c.signature.size();
    }
    *count = UINT(chosen.size());
    *out = info;
    return S_OK;
}

}  // namespace ce::imaging
