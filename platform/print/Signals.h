// The signals that end a run from outside (SIGTERM, SIGINT, SIGHUP), handled
// on the one thread: the handler only writes the signal's number into a pipe;
// the event loop watches the pipe, and the print loop, which runs without
// the event loop, asks for it at every wait through its stop request
// (platform/print/Stop.h). A run that learns of a signal stops, cancels its
// print job, keeps the job file, and the program then ends by that same signal.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace orv {

class TSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; a signal that was ignored when the program
    // started stays ignored. Only one watcher exists at a time.
    TSignals();
    // Puts the previous handlers back.
    ~TSignals() override;
    TSignals(const TSignals&) = delete;
    TSignals& operator=(const TSignals&) = delete;

    // The watcher in place, or nullptr.
    static TSignals* Instance();
    // The first signal caught so far, 0 if none.
    static int Caught();
    // Ends the process by `signal`: its default action back in place, then raised.
    [[noreturn]] static void EndBy(int signal);

signals:
    // A signal arrived while the event loop was turning.
    void caught(int signal);

private:
    static void Drain();

    QSocketNotifier* FNotifier = nullptr;
};

} // namespace orv
