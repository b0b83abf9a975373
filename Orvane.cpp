// Program entry: no window of its own shows; the launcher's timer runs
// the job once the message loop turns.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/ProgramInfo.h"
#include "launcher/Launcher.h"
#include "platform/system/Application.h"
#include "platform/run/Signals.h"
#include "platform/system/Translations.h"
#include "platform/engine/Fonts.h"
#include "platform/data/DescriptorProbe.h"
#include "platform/data/Errors.h"
#include "platform/data/MemoryProbe.h"

namespace {

// Descriptors Qt's start holds open at once (its platform plugin's file
// and the event loop's own): with fewer, it aborts.
constexpr int kQtStartDescriptors = 2;

// The private runtime folder lent to Qt, if any, for an end that skips
// its owner's destructor.
std::string gRuntimeFolder;

// The one line of a run that could not start its job, and the end of it.
[[noreturn]] void FailBeforeTheJob(const std::string& text)
{
    // Nothing stays behind: rmdir takes the folder while it is empty, as it
    // is unless Qt has started and put something there.
    if (!gRuntimeFolder.empty())
        ::rmdir(gRuntimeFolder.c_str());
    const std::string& title = orv::Application::Title();
    std::fprintf(stderr, "%s: %s.\n", title.empty() ? "Orvane" : title.c_str(), text.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// The one line of a run that ran out of memory before its job could run.
[[noreturn]] void OutOfMemory() { FailBeforeTheJob("out of memory"); }

// Qt's own chatter (warnings and errors about the environment, fonts, its
// runtime folder, ...) is not ours to show: stderr carries the run's one
// failure line only, and nothing on success.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg) {
        // Qt gives up (a platform plugin that does not load, ...) without
        // saying that memory or descriptors ran out; with none left, that
        // is the reason. Otherwise its first line says what failed. Either
        // way the run ends as any failure does, not by an abort.
        if (orv::RoomIsShort(orv::Room::QtStart))
            OutOfMemory();
        if (orv::DescriptorsAreShort(kQtStartDescriptors))
            FailBeforeTheJob(std::string("Cannot start: ") + std::strerror(EMFILE));
        QString first = text.section(QLatin1Char('\n'), 0, 0).trimmed();
        while (first.endsWith(QLatin1Char('.')))
            first.chop(1);
        FailBeforeTheJob(first.toStdString());
    }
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
        if (runtimeDir->isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir->path()));
            gRuntimeFolder = QFile::encodeName(runtimeDir->path()).toStdString();
        }
    }
    // Before Qt starts fontconfig: it then reads our folders' caches only.
    UseOwnFontConfiguration();
    // Too few descriptors left for Qt's start: say so in the run's one line.
    if (DescriptorsAreShort(kQtStartDescriptors))
        FailBeforeTheJob(std::string("Cannot start: ") + std::strerror(EMFILE));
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
    } catch (const FontError&) {
        // So does a face that cannot draw what the warm-up measures.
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
    // A file size limit (ulimit -f) is a write that fails, "File too large",
    // like a full disk: reported in the run's one line, its print job
    // cancelled. Left at its default, SIGXFSZ would kill the run silently
    // with the job pending at the print server.
    std::signal(SIGXFSZ, SIG_IGN);
    // Out of memory before the job runs (Qt's start, the translations, the
    // launcher) ends the run in its one line, the job file kept.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
}
