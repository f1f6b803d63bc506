// Pin and media type enumerators over snapshots taken when they are made.
#include "enums.h"

#include <vector>

#include "ce/com_object.h"

namespace {

using ce::com::ComPtr;

template <class Interface, class Item>
class SnapshotEnum : public ce::com::Object<Interface> {
public:
    explicit SnapshotEnum(std::vector<Item> items, size_t at = 0)
        : items_(std::move(items)), at_(at) {}

    HRESULT Skip(ULONG count) override {
        size_t left = items_.size() - at_;
        at_ += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }

protected:
    std::vector<Item> items_;
    size_t at_;
};

class PinEnum final : public SnapshotEnum<IEnumPins, ComPtr<IPin>> {
public:
    using SnapshotEnum::SnapshotEnum;
    HRESULT Next(ULONG count, IPin** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (count != 1 && !fetched) return E_POINTER;
        ULONG n = 0;
        while (n < count && at_ < items_.size()) {
            out[n] = items_[at_++].get();
            out[n++]->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Clone(IEnumPins** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = ce::com::make<PinEnum>(items_, at_).detach();
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }
};

class TypeEnum final : public SnapshotEnum<IEnumMediaTypes, CMediaType> {
public:
    using SnapshotEnum::SnapshotEnum;
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (count != 1 && !fetched) return E_POINTER;
        ULONG n = 0;
        while (n < count && at_ < items_.size()) {
            AM_MEDIA_TYPE* copy = CreateMediaType(&items_[at_]);
            if (!copy) break;
            ++at_;
            out[n++] = copy;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Clone(IEnumMediaTypes** ppEnum) override {
        if (!ppEnum) return E_POINTER;
        *ppEnum = ce::com::make<TypeEnum>(items_, at_).detach();
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }
};

// Enough for any real pin; a GetMediaType that never stops is cut off here.
constexpr int kMaxTypes = 256;

}  // namespace

HRESULT create_pin_enumerator(CBaseFilter* filter, IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<ComPtr<IPin>> pins;
    int count = filter->GetPinCount();
    for (int i = 0; i < count; ++i)
        if (CBasePin* pin = filter->GetPin(i)) pins.emplace_back(static_cast<IPin*>(pin));
    *ppEnum = ce::com::make<PinEnum>(std::move(pins)).detach();
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT create_type_enumerator(CBasePin* pin, IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    std::vector<CMediaType> types;
    for (int i = 0; i < kMaxTypes; ++i) {
        CMediaType mt;
        if (pin->GetMediaType(i, &mt) != S_OK) break;
        types.push_back(mt);
    }
    *ppEnum = ce::com::make<TypeEnum>(std::move(types)).detach();
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}
