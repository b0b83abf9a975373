// The application object: title, the platform choice for machines without a display, and the default failure
// handler that shows a failure's text.
#pragma once

#include <exception>
#include <string>

namespace orv {

class TApplication {
public:
    // Before the Qt application object exists: with no display at all (no
    // DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) choose the offscreen platform.
    static void SelectPlatform();
    // True when SelectPlatform found no display at all.
    static bool NoDisplay();
    // True when windows can be seen (not the offscreen or minimal platform).
    static bool ShowsWindows();

    static void SetTitle(std::string title);
    static const std::string& Title();

    // The text of a failure as shown: a full stop is added when the last
    // character sorts after the full stop.
    static std::string MessageFor(const std::string& text);

    // The default handler: a message box captioned with the title (critical,
    // OK), or one line "Title: text" on stderr where no window can be seen.
    static void ShowException(const std::exception& e);
    static void ShowMessage(const std::string& text);
    // A line for the operator that is not a failure: "Title: text" on stderr, with or without a display.
    static void ShowNotice(const std::string& text);
};

} // namespace orv
