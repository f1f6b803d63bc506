#pragma once
// CChanselectFilter: passes PCM audio through unchanged, announcing it downstream as a
// WAVEFORMATEXTENSIBLE whose channel mask names the selected speaker pair. A new selection
// or an input of other channels or rate puts a new type on the next output sample, with
// the audio renderer that the filter feeds stopped and run again around it.
#include <atomic>

#include "ChanselectControl.h"
#include "ce/streams.h"

// The filter's registration record (name, class id, merit, pins).
extern const AMOVIESETUP_FILTER g_sudChanselect;

class CChanselectFilter : public CTransformFilter {
public:
    // Null with E_OUTOFMEMORY in *phr when the filter cannot be allocated.
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    const AMOVIESETUP_FILTER* GetSetupData() override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

    // The output type's channel mask for a selection.
    static DWORD ChannelMask(int selection);
    // The 40-byte output format block.
    static WAVEFORMATEXTENSIBLE OutputFormat(WORD channels, DWORD rate, WORD bits, DWORD mask);

private:
    explicit CChanselectFilter(LPUNKNOWN pUnk);

    // The embedded control interface; its IUnknown is the filter's owner.
    class Control final : public IChanselectControl {
    public:
        explicit Control(CChanselectFilter* filter) : m_pFilter(filter) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetSelection(int* selection) override;
        HRESULT SetSelection(int selection) override;

    private:
        CChanselectFilter* m_pFilter;
    };

    // Puts the pending type on pOut, with the renderer stopped and run around it.
    void ApplyTypeChange(IMediaSample* pOut);
    // The audio renderer downstream of the output pin, as IMediaFilter, or null.
    IMediaFilter* FedRenderer();
    // The bit depth of the input's connection type, 16 when its format block lacks it.
    WORD InputBits();

    Control m_Control{this};
    // Written by the control interface on any thread, read by the streaming thread.
    std::atomic<int> m_Selection{1};
    std::atomic<WORD> m_Channels{2};
    std::atomic<DWORD> m_SampleRate{48000};
    std::atomic<int> m_TypeChangePending{0};
};
