#include "platform/system/Application.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

#include "platform/data/Bytes.h"

namespace orv {

namespace {
bool gNoDisplay = false;
std::string gTitle;
} // namespace

void TApplication::SelectPlatform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        gNoDisplay = true;
    }
}

bool TApplication::NoDisplay() { return gNoDisplay; }

bool TApplication::ShowsWindows()
{
    const QString name = QGuiApplication::platformName();
    return !gNoDisplay && name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

void TApplication::SetTitle(std::string title) { gTitle = std::move(title); }
const std::string& TApplication::Title() { return gTitle; }

std::string TApplication::MessageFor(const std::string& text)
{
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        return text + '.';
    return text;
}

void TApplication::ShowNotice(const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", gTitle.c_str(), text.c_str());
    std::fflush(stderr);
}

void TApplication::ShowException(const std::exception& e) { ShowMessage(e.what()); }

void TApplication::ShowMessage(const std::string& text)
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
