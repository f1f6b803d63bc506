#pragma once
// The decode-ahead worker: once an owner arms it (owner window, file list, slide interval,
// start index, advance and wrap modes, which frame first, the active flag, then a decode
// event), it decodes the next JPEG, BMP or PNG of the list into frame A and the one after
// it into frame B, both planar YUV 4:2:0 at screen size, and starts the owner's timer 1;
// at the end of the list it starts the owner's timer 3 and goes idle. A picture that cannot
// be decoded is passed over for the next entry; in the advance mode 1, where the next entry
// is the same one, it ends the run as the end of the list does. The thread checks its quit
// event between codec steps and is joined by the destructor.
#include <mutex>
#include <string>
#include <vector>

#include "CWorkThread.h"

// The owner's list: the name (a CE path) of entry i, null when there is none, and the index
// of the last entry.
class IDecodeFileList {
public:
    virtual ~IDecodeFileList() = default;
    virtual const WCHAR* GetName(int index) = 0;
    virtual int GetLastIndex() = 0;
};

class CDecodeThread : public CWorkThread {
public:
    static constexpr UINT kSlideTimer = 1, kEndTimer = 3;

    CDecodeThread(unsigned screenWidth, unsigned screenHeight);
    ~CDecodeThread() override;

    // 0 JPEG (".jpg" or ".JPG" anywhere in the name), 1 BMP, 2 PNG likewise, 3 anything else.
    static int GetFrameDecoderIndex(const WCHAR* name);

    // The owner's settings and the frames, guarded by Lock().
    std::unique_lock<std::mutex> Lock() { return std::unique_lock(m_lock); }
    HWND m_hOwner = nullptr;
    IDecodeFileList* m_pFileList = nullptr;
    int m_nWrap = 1;
    int m_nAdvanceMode = 0;
    UINT m_nSlideInterval = 0;
    int m_nNextIndex = 0;
    int m_nCurIndex = 0;
    bool m_bASecond = false;
    bool m_bActive = false;
    bool m_bSlideTimer = false;
    std::vector<uint8_t> m_FrameA, m_FrameB;

    HANDLE DecodeEventA() const { return m_hDecodeA; }
    HANDLE DecodeEventB() const { return m_hDecodeB; }

    DWORD Run() override;

private:
    // One served event: the search, the decode and what follows it.
    void Serve(bool frameA);
    // The next entry of a kind below 3 from the next index; empty when none.
    std::u16string Search();
    bool DecodeToFrame(int kind, const std::u16string& name, std::vector<uint8_t>& frame);
    bool Quitting() const;

    unsigned m_nWidth, m_nHeight;
    HANDLE m_hQuit = nullptr, m_hDecodeA = nullptr, m_hDecodeB = nullptr;
    std::mutex m_lock;
};
