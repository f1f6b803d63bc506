#include "CDecodeThread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PixelOutput.h"
#include "ce/debug.h"
#include "ce/storage_path.h"
#include "ce/text.h"
#include "ce/winuser.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File open_picture(const std::u16string& name) {
    auto host = ce::storage::resolve_path(name);
    if (!host || !host->exists) return nullptr;
    return File(std::fopen(host->path.c_str(), "rb"));
}

// A YUV 4:2:0 frame of w x h showing black: Y 0, chroma 128.
std::vector<uint8_t> black_frame(unsigned w, unsigned h) {
    std::vector<uint8_t> frame(size_t(w) * h * 3 / 2, 128);
    std::memset(frame.data(), 0, size_t(w) * h);
    return frame;
}

bool contains(std::u16string_view name, std::u16string_view a, std::u16string_view b) {
    return name.find(a) != std::u16string_view::npos || name.find(b) != std::u16string_view::npos;
}

}  // namespace

CDecodeThread::CDecodeThread(unsigned screenWidth, unsigned screenHeight)
    : m_nWidth(screenWidth), m_nHeight(screenHeight) {
    m_hQuit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hDecodeA = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hDecodeB = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_FrameA = black_frame(m_nWidth, m_nHeight);
    m_FrameB = black_frame(m_nWidth, m_nHeight);
    if (!Start()) ce::log_line("Leafshow", "cound not create a thread.");
}

CDecodeThread::~CDecodeThread() {
    if (m_hQuit) SetEvent(m_hQuit);
    Join();
    for (HANDLE h : {m_hQuit, m_hDecodeA, m_hDecodeB})
        if (h) CloseHandle(h);
}

int CDecodeThread::GetFrameDecoderIndex(const WCHAR* name) {
    if (!name) return 3;
    std::u16string_view n(name);
    if (contains(n, u".jpg", u".JPG")) return 0;
    if (contains(n, u".bmp", u".BMP")) return 1;
    if (contains(n, u".png", u".PNG")) return 2;
    return 3;
}

bool CDecodeThread::Quitting() const {
    return WaitForSingleObject(m_hQuit, 0) == WAIT_OBJECT_0;
}

DWORD CDecodeThread::Run() {
    const HANDLE events[3] = {m_hQuit, m_hDecodeA, m_hDecodeB};
    for (;;) {
        DWORD woke = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        if (woke != WAIT_OBJECT_0 + 1 && woke != WAIT_OBJECT_0 + 2) return 0;
        Serve(woke == WAIT_OBJECT_0 + 1);
    }
}

std::u16string CDecodeThread::Search() {
    const int last = m_pFileList->GetLastIndex();
    std::u16string candidate;
    // With wrapping the search also ends after one full pass; with the advance mode 1 the
    // same entry is looked at once (the index does not move, so more would never end).
    for (int looked = 0; looked <= last + 1;) {
        m_nCurIndex = m_nNextIndex;
        const WCHAR* name = m_pFileList->GetName(m_nCurIndex);
        candidate = name ? name : u"";
        if (m_nAdvanceMode != 1) m_nNextIndex = m_nCurIndex + 1;
        if (GetFrameDecoderIndex(candidate.c_str()) < 3) break;
        candidate.clear();
        if (m_nAdvanceMode == 1) break;
        if (m_nWrap == 1 && m_nNextIndex > last) m_nNextIndex = 0;
        ++looked;
        if (m_nNextIndex > last) break;
    }
    if (m_nNextIndex > last) {
        if (m_nAdvanceMode == 0) m_nCurIndex = last;
        if (m_hOwner) SetTimer(m_hOwner, kEndTimer, m_nSlideInterval, nullptr);
        m_bActive = false;
    }
    return candidate;
}

void CDecodeThread::Serve(bool frameA) {
    auto lock = Lock();
    if (!m_bActive || !m_pFileList) return;
    std::u16string name = Search();
    if (name.empty()) return;
    ce::log_line("Leafshow", "m_FileIndex : %d, szCurFileName : %s", m_nCurIndex,
                 ce::to_utf8(name).c_str());
    std::vector<uint8_t>& frame = frameA ? m_FrameA : m_FrameB;
    if (!DecodeToFrame(GetFrameDecoderIndex(name.c_str()), name, frame)) {
        if (Quitting()) return;
        if (m_nAdvanceMode == 1) {
            // The index stays on this entry: another pass would try the same picture again,
            // without end. It is given up, and the owner told as at the end of the list.
            ce::log_line("Leafshow", "cannot decode %s: given up", ce::to_utf8(name).c_str());
            if (m_hOwner) SetTimer(m_hOwner, kEndTimer, m_nSlideInterval, nullptr);
            m_bActive = false;
            return;
        }
        SetEvent(frameA ? m_hDecodeA : m_hDecodeB);  // the next pass tries the next entry
        return;
    }
    if (frameA != m_bASecond) {
        SetEvent(frameA ? m_hDecodeB : m_hDecodeA);  // the first of the pair: now the other
        return;
    }
    if (!m_bSlideTimer) {
        m_bSlideTimer = true;
        if (m_hOwner) SetTimer(m_hOwner, kSlideTimer, m_nSlideInterval, nullptr);
    }
}

bool CDecodeThread::DecodeToFrame(int kind, const std::u16string& name,
                                  std::vector<uint8_t>& frame) {
    File file = open_picture(name);
    if (!file) return false;
    const unsigned w = m_nWidth, h = m_nHeight;
    std::vector<uint8_t> out = black_frame(w, h);
    leafshow::PixelTarget target{out.data(), w, h};
    int rc = -1;
    if (kind == 0) {
        std::vector<unsigned char> resize(std::max<size_t>(4096, size_t(8) * std::max(w, h)));
        TCC_JPEG_CONTEXT* ctx = nullptr;
        TCC_JPEG_OUTPUT output{};
        if (TCCXXX_JPEGDEC_Init2(&ctx, file.get(), int(w), int(h), resize.data(), &output,
                                 std::fread, std::malloc, std::free) != 0)
            return false;
        std::vector<unsigned char> work(output.Calc_Buf);
        do rc = TCCXXX_JPEGDEC_Decode(ctx, &target, work.data(), 0, leafshow::PutJpegRowsYuv420);
        while (rc > 0 && !Quitting());
        TCCXXX_JPEGDEC_Release(ctx);
    } else if (kind == 1) {
        TCC_BMP_CONTEXT* ctx = TCCXXX_BMP_Init(file.get(), std::fread, int(h), int(w));
        if (!ctx) return false;
        ctx->user = &target;
        std::vector<unsigned char> work(size_t(ctx->line_width) * 8);
        do rc = TCCXXX_BMP_Decode(ctx, std::fseek, leafshow::PutPixelYuv420, work.data());
        while (rc > 0 && !Quitting());
        TCCXXX_BMP_Release(ctx);
    } else if (kind == 2) {
        std::fseek(file.get(), 0, SEEK_END);
        long size = std::ftell(file.get());
        std::fseek(file.get(), 0, SEEK_SET);
        std::vector<unsigned char> instance(TCC_PNG_INSTANCE_SIZE);
        TCC_PNG_INIT init{int(w), int(h), instance.data(), file.get(), unsigned(size), 0, 0};
        if (size <= 0 || TCCXXX_PNG_Decode(PD_DEC_INIT, &init, std::fread) == -1) return false;
        std::vector<unsigned char> heap(size_t(init.heap_size) * 4);
        TCC_PNG_DECODE decode{instance.data(), heap.data(), 0, leafshow::PutPixelYuv420, &target};
        // Run to its end: the codec frees its state only after its last step.
        do rc = TCCXXX_PNG_Decode(PD_DEC_DECODE, &decode, nullptr);
        while (rc > 0);
        // A PNG whose decode ends with an error still shows what was decoded.
        if (rc != 0) ce::log_line("Leafshow", " Decoding Failure [Error_code: %d]!!!", rc);
        rc = 0;
    }
    if (rc != 0) return false;
    frame = std::move(out);
    return true;
}
