#pragma once
// The imaging API: a factory (class ImagingFactory, made with CoCreateInstance in process)
// that makes decoders over streams and bitmaps; decoders that push a picture's pixels into
// an image sink; bitmaps that are sinks and images that draw themselves into a DC.
//
// Decoding a picture:
//   factory->CreateImageDecoder(stream, DecoderInitFlagBuiltIn1st, &decoder);
//   decoder->GetImageInfo(&info);
//   factory->CreateNewBitmap(info.Width, info.Height, info.PixelFormat, &bitmap);
//   decoder->BeginDecode(sink of the bitmap, nullptr);
//   while ((hr = decoder->Decode()) == E_PENDING) Sleep(0);
//   decoder->EndDecode(hr);
// JPEG, PNG, GIF (every frame, composed), BMP, TIFF and ICO are understood, by content.
// A picture's information comes from its header alone, whatever its size; decoding is
// refused above 16 megapixels, except that a file image (CreateImageFromFile) decodes a
// large JPEG reduced by its DCT scale for drawing and thumbnails.
//
// Writing a picture: GetInstalledEncoders names each encoder's class and MIME type ("image/bmp"
// writes 24-bit BMP); CreateImageEncoderToFile, GetEncodeSink, then PushIntoSink of an image.
#include "ce/com_object.h"
#include "ce/imaging_types.h"
#include "ce/objbase.h"
#include "ce/stream.h"

struct IPropertySetStorage;  // decoder options; never used by the unit's programs

struct IImageSink : IUnknown {
    // The decoder announces the picture; the sink may change info->PixelFormat to the
    // format it wants the pixels in. `subarea` null means the whole picture.
    virtual HRESULT BeginSink(ImageInfo* info, RECT* subarea) = 0;
    virtual HRESULT EndSink(HRESULT status) = 0;
    // The pixels of `rect` (whole rows of the picture) in data->PixelFormat.
    virtual HRESULT PushPixelData(const RECT* rect, BitmapData* data, BOOL lastPass) = 0;

protected:
    ~IImageSink() = default;
};

struct IImage : IUnknown {
    virtual HRESULT GetImageInfo(ImageInfo* info) = 0;
    // Stretches the picture (or its pixel rectangle `srcRect`; null for all of it) into
    // dstRect of hdc, blending pixels that carry alpha onto what is there.
    // Only the part of dstRect inside the DC's clip box is computed, so a destination far
    // larger than the screen (a picture zoomed in) draws in the time of the visible part.
    virtual HRESULT Draw(HDC hdc, const RECT* dstRect, const RECT* srcRect) = 0;
    // The whole picture into `sink` (BeginSink, the rows as 32-bit ARGB, EndSink).
    virtual HRESULT PushIntoSink(IImageSink* sink) = 0;
    // A new in-memory image of exactly width x height, each pixel the average of the
    // pixels it covers.
    virtual HRESULT GetThumbnail(UINT thumbWidth, UINT thumbHeight, IImage** thumbImage) = 0;

protected:
    ~IImage() = default;
};

struct IBitmapImage : IUnknown {
    virtual HRESULT GetSize(SIZE* size) = 0;
    virtual HRESULT GetPixelFormatID(PixelFormatID* pixelFormat) = 0;

protected:
    ~IBitmapImage() = default;
};

struct IBasicBitmapOps : IUnknown {
    // A new bitmap turned clockwise by `angle` degrees (a multiple of 90).
    virtual HRESULT Rotate(FLOAT angle, InterpolationHint hint, IBitmapImage** outBitmap) = 0;

protected:
    ~IBasicBitmapOps() = default;
};

struct IImageDecoder : IUnknown {
    virtual HRESULT InitDecoder(IStream* stream, DecoderInitFlag flags) = 0;
    virtual HRESULT TerminateDecoder() = 0;
    virtual HRESULT BeginDecode(IImageSink* sink, IPropertySetStorage* options) = 0;
    // E_PENDING while pixels remain: call again. S_OK when the frame is complete.
    virtual HRESULT Decode() = 0;
    // Ends the sink with `status` and returns it (or the sink's failure).
    virtual HRESULT EndDecode(HRESULT status) = 0;
    virtual HRESULT GetFrameDimensionsCount(UINT* count) = 0;
    virtual HRESULT GetFrameDimensionsList(GUID* dimensionIDs, UINT count) = 0;
    virtual HRESULT GetFrameCount(const GUID* dimensionID, UINT* count) = 0;
    virtual HRESULT SelectActiveFrame(const GUID* dimensionID, UINT frameIndex) = 0;
    virtual HRESULT GetImageInfo(ImageInfo* info) = 0;

protected:
    ~IImageDecoder() = default;
};

struct IImageEncoder : IUnknown {
    virtual HRESULT InitEncoder(IStream* stream) = 0;
    // Writes what was pushed (when the sink ended with success) and lets the output go.
    virtual HRESULT TerminateEncoder() = 0;
    // The sink a picture is pushed into; one picture per encoder.
    virtual HRESULT GetEncodeSink(IImageSink** sink) = 0;

protected:
    ~IImageEncoder() = default;
};

struct IImagingFactory : IUnknown {
    // E_FAIL when no decoder understands the stream's content.
    virtual HRESULT CreateImageDecoder(IStream* stream, DecoderInitFlag flags,
                                       IImageDecoder** decoder) = 0;
    // Pixels start transparent for formats with alpha, opaque black otherwise.
    virtual HRESULT CreateNewBitmap(UINT width, UINT height, PixelFormatID pixelFormat,
                                    IBitmapImage** bitmap) = 0;
    // An image of the picture in the file (a CE path), identified now and decoded when
    // first drawn, pushed or thumbnailed; E_FAIL for content no decoder understands.
    virtual HRESULT CreateImageFromFile(const WCHAR* filename, IImage** image) = 0;
    // One CoTaskMemAlloc block (free it with CoTaskMemFree) of `count` records; their texts
    // live in the same block.
    virtual HRESULT GetInstalledDecoders(UINT* count, ImageCodecInfo** decoders) = 0;
    virtual HRESULT GetInstalledEncoders(UINT* count, ImageCodecInfo** encoders) = 0;
    // An encoder of class `clsid` (ImageCodecInfo::Clsid) writing `filename` (a CE path,
    // created or truncated when the picture is written).
    virtual HRESULT CreateImageEncoderToFile(const CLSID* clsid, const WCHAR* filename,
                                             IImageEncoder** encoder) = 0;

protected:
    ~IImagingFactory() = default;
};

HU_COM_INTERFACE(IImageSink, IUnknown, IID_IImageSink);
HU_COM_INTERFACE(IImage, IUnknown, IID_IImage);
HU_COM_INTERFACE(IBitmapImage, IUnknown, IID_IBitmapImage);
HU_COM_INTERFACE(IBasicBitmapOps, IUnknown, IID_IBasicBitmapOps);
HU_COM_INTERFACE(IImageDecoder, IUnknown, IID_IImageDecoder);
HU_COM_INTERFACE(IImageEncoder, IUnknown, IID_IImageEncoder);
HU_COM_INTERFACE(IImagingFactory, IUnknown, IID_IImagingFactory);
