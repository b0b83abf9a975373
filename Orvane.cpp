// Program entry: no window of its own shows; the launcher's timer runs
// the job once the message loop turns.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "launcher/ProgramInfo.h"
#include "launcher/Launcher.h"
#include "platform/system/Application.h"
#include "platform/run/Signals.h"
#include "platform/system/Translations.h"
#include "platform/engine/Fonts.h"
#include "platform/data/MemoryProbe.h"

namespace {

// Qt's own chatter (warnings about the environment, fonts, ...) is not ours
// to show; stderr carries our failure lines only.
// The one line of a run that ran out of memory before its job could run.
[[noreturn]] void OutOfMemory()
{
    const std::string& title = orv::Application::Title();
    std::fprintf(stderr, "%s: out of memory.\n", title.empty() ? "Orvane" : title.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Qt gives up (a platform plugin that does not load, ...) without
    // saying that memory ran out; with no room left, that is the reason.
    if (type == QtFatalMsg && orv::MemoryIsShort(std::size_t(16) << 20))
        OutOfMemory();
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    // Qt ends the program at once (exit status 1, the job file kept) when the
    // X server goes away under a window, saying so only in a warning: the
    // one line that tells the operator why. The program ends here, as Qt
    // would next: when Xlib noticed first, it would add a report of its own.
    if (text.startsWith(QLatin1String("The X11 connection broke"))) {
        std::fprintf(stderr, "%s: lost the display %s: the X server went away.\n", orv::Application::Title().c_str(),
                     qgetenv("DISPLAY").constData());
        std::fflush(stderr);
        std::_Exit(1);
    }
}

int Run(int argc, char** argv)
{
    using namespace orv;
    if (const auto status = AnswerInfoRequest(argc, argv, ORVANE_VERSION, stdout))
        return *status;
    qInstallMessageHandler(QuietMessages);
    Application::SelectPlatform();
    // Without a runtime folder Qt would make one under the temporary folder
    // and leave it behind; lend it a private one that goes when we do.
    std::unique_ptr<QTemporaryDir> runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtimeDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvane-runtime-XXXXXX"));
        if (runtimeDir->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir->path()));
    }
    // Before Qt starts fontconfig: it then reads our folders' caches only.
    UseOwnFontConfiguration();
    // Qt sees no arguments: the job's arguments are the launcher's, byte for byte.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);
    Application::SetTitle("Orvane");
    Translations translations;
    translations.Install();
    InstallFonts();

    Signals signalWatch;
    Launcher launcher(std::vector<std::string>(argv + 1, argv + argc));
    try {
        launcher.WarmUp();
    } catch (const std::bad_alloc&) {
        // The job run warms up again and says so, once it knows that its
        // job is a statement (another kind of job needs no fonts).
    }
    QObject::connect(&launcher, &Launcher::finished, &app, [](int status) { QCoreApplication::exit(status); });
    QObject::connect(&signalWatch, &Signals::caught, &launcher, &Launcher::Interrupt);
    const int status = app.exec();
    // Ended by a signal: leave as that signal says, once our own folder is gone.
    if (const int signal = Signals::Caught()) {
        runtimeDir.reset();
        Signals::EndBy(signal);
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Out of memory before the job runs (Qt's start, the translations, the
    // launcher) ends the run in its one line, the job file kept.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}
