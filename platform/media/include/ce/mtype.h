#pragma once
// Media type helpers: the owning CMediaType, and the free functions that copy and free the
// AM_MEDIA_TYPE records pins and samples hand out.
#include "ce/strmif.h"

// Frees the format block (and the pUnk reference) of a type the caller holds by value.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a type from CreateMediaType or IEnumMediaTypes::Next, and its format block.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A deep copy into a fresh record (CoTaskMemAlloc); null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// A deep copy into pmtTarget (not freed first); E_OUTOFMEMORY leaves it without a block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);

// An AM_MEDIA_TYPE that owns its format block: copies copy the block, destruction frees it.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& rt);
    CMediaType& operator=(const AM_MEDIA_TYPE& rt);
    CMediaType& operator=(const CMediaType& rt);
    ~CMediaType();

    // Equal major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& rt) const;
    bool operator!=(const CMediaType& rt) const { return !(*this == rt); }

    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);
    // Major type known (not GUID_NULL).
    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* p) { majortype = *p; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* p) { subtype = *p; }
    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* p) { formattype = *p; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }
    void SetSampleSize(ULONG sz);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL b) { bTemporalCompression = b; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the format block with a copy of cb bytes at pFormat; FALSE without memory.
    BOOL SetFormat(const BYTE* pFormat, ULONG cb);
    // A zeroed block of cb bytes (the old one freed), or null without memory.
    BYTE* AllocFormatBuffer(ULONG length);
    // Resizes the block keeping its first bytes, or null without memory.
    BYTE* ReallocFormatBuffer(ULONG length);
    void ResetFormatBuffer();

    void InitMediaType();
    // This type, possibly with GUID_NULL fields as wildcards, admits ptype.
    BOOL MatchesPartial(const CMediaType* ptype) const;
    // Major type, subtype or format type left GUID_NULL.
    BOOL IsPartiallySpecified() const;
};
