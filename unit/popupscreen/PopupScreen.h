#pragma once
// The popup screen stand-in (window "ZAL_POPUPSCREEN", topmost): shows each T_POPUP_TEXT
// it is sent for a few seconds in a rounded box over everything, then hides again. The box
// lies over the status strip at the foot of the screen, so that it hides none of an
// application's own popups (the player's "Not supported file" comes with the file's name)
// nor a control. Only records of exactly 524 bytes with dwData CDS_POPUP_TEXT are taken.
#include <string>

#include "Standin.h"

namespace popupscreen {

inline constexpr int kBoxWidth = 560;
inline constexpr int kBoxHeight = 36;
inline constexpr RECT kBoxRect{(800 - kBoxWidth) / 2, 480 - kBoxHeight, (800 + kBoxWidth) / 2, 480};
inline constexpr UINT kDefaultShowMs = 3000;

struct PopupOptions {
    UINT reply_delay_ms = 0;        // --reply-delay MS: answer WM_COPYDATA this late
    UINT show_ms = kDefaultShowMs;  // --show-ms MS
};

bool parse_popup_options(const std::vector<std::string>& args, PopupOptions& out,
                         std::string& error);

class PopupScreen : public standin::Standin {
public:
    explicit PopupScreen(PopupOptions options);

protected:
    bool on_message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    std::string on_command(const standin::Command& cmd) override;

private:
    LRESULT on_copydata(LPARAM lParam);
    void paint();
    void hide();

    PopupOptions options_;
    std::u16string text_;
};

}  // namespace popupscreen
