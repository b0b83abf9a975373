#include "platform/system/Application.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/data/Bytes.h"

namespace orv {

namespace {
bool gNoDisplay = false;
// The display asked for ("DISPLAY=:9", ...), when offscreen stands behind it.
std::string gAskedDisplay;
std::string gTitle;
} // namespace

void Application::SelectPlatform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        gNoDisplay = true;
        return;
    }
    // A display that cannot be opened (a stale ssh -X session, DISPLAY kept
    // by cron or sudo) or a platform without a plugin makes Qt abort the
    // program. A print needs no window, so Qt is given the offscreen
    // platform to fall back on (it takes the first of the list that
    // starts); the preview then says which display it could not open.
    QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    if (platforms.contains("offscreen") || platforms.contains("minimal"))
        return;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            gAskedDisplay +=
                (gAskedDisplay.empty() ? "" : ", ") + std::string(name) + "=" + qgetenv(name).toStdString();
    }
    if (platforms.isEmpty()) {
        // What Qt itself would choose on this system, as far as it matters here.
        platforms = qgetenv("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
    }
    qputenv("QT_QPA_PLATFORM", platforms + ";offscreen");
}

bool Application::NoDisplay()
{
    return gNoDisplay || (!gAskedDisplay.empty() && QGuiApplication::platformName() == QLatin1String("offscreen"));
}

std::string Application::NoDisplayReason()
{
    if (gNoDisplay)
        return "Cannot preview without a display";
    return "Cannot preview: cannot open the display (" + gAskedDisplay + ")";
}

bool Application::ShowsWindows()
{
    const QString name = QGuiApplication::platformName();
    return !gNoDisplay && name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

void Application::SetTitle(std::string title) { gTitle = std::move(title); }
const std::string& Application::Title() { return gTitle; }

std::string Application::MessageFor(const std::string& text)
{
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        return text + '.';
    return text;
}

void Application::ShowNotice(const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", gTitle.c_str(), text.c_str());
    std::fflush(stderr);
}

void Application::ShowMessage(const std::string& text)
{
    const std::string message = MessageFor(text);
    if (!ShowsWindows()) {
        std::string line = message;
        for (char& c : line) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        std::fprintf(stderr, "%s: %s\n", gTitle.c_str(), line.c_str());
        std::fflush(stderr);
        return;
    }
    QMessageBox box(QMessageBox::Critical, MessageText(gTitle), MessageText(message), QMessageBox::Ok);
    box.exec();
}

} // namespace orv
