// The application object: title, the platform choice for machines without a display, and the default failure
// handler that shows a failure's text.
#pragma once

#include <string>

namespace orv {

class Application {
public:
    // Before the Qt application object exists: with no display at all (no
    // DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) choose the offscreen
    // platform; otherwise let Qt fall back on it when the display asked for
    // cannot be opened.
    static void SelectPlatform();
    // True when there is no display to show a window on: none was asked
    // for, or the one asked for could not be opened.
    static bool NoDisplay();
    // Why a preview cannot be shown, naming the display that could not be opened.
    static std::string NoDisplayReason();
    // True when windows can be seen (not the offscreen or minimal platform).
    static bool ShowsWindows();

    static void SetTitle(std::string title);
    static const std::string& Title();

    // The text of a failure as shown: a full stop is added when the last
    // character sorts after the full stop.
    static std::string MessageFor(const std::string& text);

    // A failure: a message box captioned with the title (critical, OK), or
    // one line "Title: text" on stderr where no window can be seen.
    static void ShowMessage(const std::string& text);
    // A line for the operator that is not a failure: "Title: text" on stderr, with or without a display.
    static void ShowNotice(const std::string& text);
};

} // namespace orv
