#include "ScreenPrepare.h"

#include <algorithm>
#include <memory>

#include "ListWnd.h"
#include "MainScreen.h"
#include "MsgPopup.h"
#include "PlayerSettings.h"
#include "Topstrip.h"
#include "skinkit/BrowserWnd.h"

namespace {

// The playback screen's times ("0:00:00") and the list's storage numbers are digits.
constexpr WCHAR kDigits[] = u"0123456789:";

template <typename Describe>
std::unique_ptr<T_BROWSER_INFO> Descriptor(Describe describe) {
    auto info = std::make_unique<T_BROWSER_INFO>();
    describe(*info);
    return info;
}

}  // namespace

void CScreenPrepare::Start(CSkinDraw* pSkinDraw) {
    // The fonts need no skin; the font engine's start is the longest single step.
    m_mainFonts = std::jthread([pSkinDraw] {
        auto info = Descriptor([&](T_BROWSER_INFO& i) { cMainScreen::Describe(i, pSkinDraw); });
        CBrowserWnd::PrepareFonts(*info, kDigits);
        // The status strip the playback screen draws over its picture: drawn once into a
        // scratch bitmap, which opens its fonts.
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 1, 1);
        HGDIOBJ old = SelectObject(dc, bitmap);
        StatusBar_UpdateALL(dc);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    });
    // The playback screen's pictures, shared by two workers: the frame builds that screen
    // first and its child windows take their pictures as they are made.
    m_mainImages = std::jthread([this, pSkinDraw] {
        pSkinDraw->LoadImages();
        auto info = Descriptor([&](T_BROWSER_INFO& i) { cMainScreen::Describe(i, pSkinDraw); });
        // Each picture once, the background first and the child windows' next: a worker
        // that asked for one already being decoded would only wait.
        auto add = [this](int id) {
            if (std::find(m_mainIds.begin(), m_mainIds.end(), id) == m_mainIds.end())
                m_mainIds.push_back(id);
        };
        const std::vector<int> screen = CBrowserWnd::ImageIds(*info);
        if (!screen.empty()) add(screen.front());
        for (int id : cMainScreen::ViewImages()) add(id);
        for (int id : screen) add(id);
        m_loaded.count_down();
        DecodeMain(pSkinDraw);
    });
    m_mainImagesToo = std::jthread([this, pSkinDraw] {
        m_loaded.wait();
        DecodeMain(pSkinDraw);
    });
    m_list = std::jthread([this, pSkinDraw] {
        auto info = Descriptor(
            [&](T_BROWSER_INFO& i) { cListWnd::Describe(i, pSkinDraw, GetBuyerCode() == 30); });
        m_loaded.wait();
        CBrowserWnd::PrepareImages(*info);
        CBrowserWnd::PrepareFonts(*info, kDigits);
    });
    m_popup = std::jthread([this, pSkinDraw] {
        // While the table loads: the playback screen takes the buffer with its descriptor.
        CBrowserWnd::PrepareBuffer();
        m_buffer.count_down();
        auto info = Descriptor([&](T_BROWSER_INFO& i) { cMsgPopup::Describe(i, pSkinDraw); });
        m_loaded.wait();
        CBrowserWnd::PrepareImages(*info);
        CBrowserWnd::PrepareFonts(*info, nullptr);
    });
}

void CScreenPrepare::DecodeMain(CSkinDraw* pSkinDraw) {
    for (size_t i; (i = m_mainNext++) < m_mainIds.size();) pSkinDraw->GetBitmap(m_mainIds[i]);
}

void CScreenPrepare::WaitMain() {
    if (!m_mainImages.joinable()) return;
    m_buffer.wait();
    m_loaded.wait();
}

void CScreenPrepare::WaitList() {
    if (m_list.joinable()) m_list.join();
}

void CScreenPrepare::WaitPopup() {
    if (m_popup.joinable()) m_popup.join();
}
