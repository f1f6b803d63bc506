#pragma once
// Records, constants and ids of the imaging API: pixel formats, image information, pixel
// buffers, and the GUIDs of the factory, the interfaces, the file formats and the frame
// dimensions.
#include "ce/guid.h"
#include "ce/types.h"

using PixelFormatID = INT;
using PixelFormat = INT;

// Bits of a pixel-format value, and the formats themselves (bits per pixel in bits 8-15).
#define PixelFormatIndexed 0x00010000
#define PixelFormatGDI 0x00020000
#define PixelFormatAlpha 0x00040000
#define PixelFormatPAlpha 0x00080000
#define PixelFormatExtended 0x00100000
#define PixelFormatCanonical 0x00200000
#define PixelFormatUndefined 0
#define PixelFormatDontCare 0
#define PixelFormat1bppIndexed 0x00030101
#define PixelFormat4bppIndexed 0x00030402
#define PixelFormat8bppIndexed 0x00030803
#define PixelFormat16bppRGB555 0x00021005
#define PixelFormat16bppRGB565 0x00021006
#define PixelFormat16bppARGB1555 0x00061007
#define PixelFormat24bppRGB 0x00021808
#define PixelFormat32bppRGB 0x00022009
#define PixelFormat32bppARGB 0x0026200A
#define PixelFormat32bppPARGB 0x000E200B
#define PixelFormat48bppRGB 0x0010300C
#define PixelFormat64bppARGB 0x0034400D
#define PixelFormat64bppPARGB 0x001C400E

// ImageInfo::Flags.
#define ImageFlagsNone 0x0u
#define ImageFlagsHasAlpha 0x2u
#define ImageFlagsColorSpaceRGB 0x10u
#define ImageFlagsColorSpaceGRAY 0x40u
#define ImageFlagsHasRealDPI 0x1000u
#define ImageFlagsHasRealPixelSize 0x2000u
#define ImageFlagsReadOnly 0x10000u

struct ImageInfo {
    GUID RawDataFormat;  // ImageFormatJPEG, ImageFormatPNG, ...
    PixelFormatID PixelFormat;
    UINT Width;
    UINT Height;
    UINT TileWidth;
    UINT TileHeight;
    double Xdpi;
    double Ydpi;
    UINT Flags;
};

// A block of pixels handed between a decoder and a sink. Stride is in bytes.
struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    PixelFormatID PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

enum DecoderInitFlag {
    DecoderInitFlagNone = 0,
    DecoderInitFlagNoBlock = 0x1,
    DecoderInitFlagBuiltIn1st = 0x2,
};

enum InterpolationHint {
    InterpolationHintDefault,
    InterpolationHintNearestNeighbor,
    InterpolationHintBilinear,
    InterpolationHintAveraging,
    InterpolationHintBicubic,
};

// An installed decoder or encoder. The texts are the codec's own.
#define ImageCodecFlagsEncoder 0x00000001u
#define ImageCodecFlagsDecoder 0x00000002u
#define ImageCodecFlagsSupportBitmap 0x00000004u
#define ImageCodecFlagsBuiltin 0x00010000u

struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName;
    const WCHAR* DllName;
    const WCHAR* FormatDescription;
    const WCHAR* FilenameExtension;  // "*.BMP;*.DIB"
    const WCHAR* MimeType;           // "image/bmp"
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

// The factory class and its interfaces.
inline constexpr CLSID CLSID_ImagingFactory{
    0x327ABDA8, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IImagingFactory{
    0x327ABDA7, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IImage{
    0x327ABDA9, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IImageDecoder{
    0x327ABDAB, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IBitmapImage{
    0x327ABDAD, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IImageSink{
    0x327ABDAE, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IBasicBitmapOps{
    0x327ABDAF, 0x072B, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr IID IID_IImageEncoder{
    0x4855A001, 0x5649, 0x4557, {0x80, 0x00, 0x48, 0x55, 0x49, 0x4D, 0x47, 0x01}};
// The built-in codecs' classes.
inline constexpr CLSID CLSID_BmpEncoder{
    0x4855A002, 0x5649, 0x4557, {0x80, 0x00, 0x48, 0x55, 0x49, 0x4D, 0x47, 0x02}};
inline constexpr CLSID CLSID_BuiltinDecoder{
    0x4855A003, 0x5649, 0x4557, {0x80, 0x00, 0x48, 0x55, 0x49, 0x4D, 0x47, 0x03}};

// Raw data formats (ImageInfo::RawDataFormat).
inline constexpr GUID ImageFormatMemoryBMP{
    0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatBMP{
    0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatJPEG{
    0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatPNG{
    0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatGIF{
    0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
inline constexpr GUID ImageFormatTIFF{
    0x4855A010, 0x5649, 0x4557, {0x80, 0x00, 0x48, 0x55, 0x49, 0x4D, 0x47, 0x10}};
inline constexpr GUID ImageFormatIcon{
    0x4855A011, 0x5649, 0x4557, {0x80, 0x00, 0x48, 0x55, 0x49, 0x4D, 0x47, 0x11}};

// Frame dimensions: pages of a document, frames of an animation.
inline constexpr GUID FrameDimensionTime{
    0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
inline constexpr GUID FrameDimensionPage{
    0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};
