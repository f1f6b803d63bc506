// The memory stream over a global block.
#include <cstring>

#include "ce/com_object.h"
#include "ce/memory.h"
#include "ce/stream.h"

namespace {

class HGlobalStream final : public ce::com::Object<IStream> {
public:
    HGlobalStream(HGLOBAL block, bool owns) : block_(block), owns_(owns) {
        if (block_) {
            data_ = static_cast<const BYTE*>(GlobalLock(block_));
            size_ = data_ ? GlobalSize(block_) : 0;
        }
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv && cb) return E_POINTER;
        // Position may lie past the end after a seek; subtract only when it does not.
        ULONG n = 0;
        if (position_ < size_) {
            size_t left = size_ - static_cast<size_t>(position_);
            n = static_cast<ULONG>(cb < left ? cb : left);
            std::memcpy(pv, data_ + position_, n);
            position_ += n;
        }
        if (pcbRead) *pcbRead = n;
        return S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        return E_NOTIMPL;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* out) override {
        int64_t base = 0;
        switch (origin) {
            case STREAM_SEEK_SET:
                base = 0;
                break;
            case STREAM_SEEK_CUR:
                base = static_cast<int64_t>(position_);
                break;
            case STREAM_SEEK_END:
                base = static_cast<int64_t>(size_);
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        int64_t to = 0;
        if (__builtin_add_overflow(base, move.QuadPart, &to) || to < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<uint64_t>(to);
        if (out) out->QuadPart = position_;
        return S_OK;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override {
        if (!stat) return E_POINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = size_;
        return S_OK;
    }

private:
    ~HGlobalStream() override {
        if (block_) {
            GlobalUnlock(block_);
            if (owns_) GlobalFree(block_);
        }
    }

    HGLOBAL block_;
    bool owns_;
    const BYTE* data_ = nullptr;
    size_t size_ = 0;
    uint64_t position_ = 0;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    auto stream = ce::com::make<HGlobalStream>(hGlobal, fDeleteOnRelease != FALSE);
    if (!stream) return E_OUTOFMEMORY;
    *ppstm = stream.detach();
    return S_OK;
}
