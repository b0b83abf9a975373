// The signals that end a run from outside (SIGTERM, SIGINT, SIGHUP, SIGQUIT), handled
// on the one thread: the handler only writes the signal's number into a pipe;
// the event loop watches the pipe, and the print loop, which runs without
// the event loop, asks for it at every wait through its stop request
// (platform/run/Stop.h). System calls the signal interrupts are not
// restarted: every read and wait of ours treats EINTR as the moment to ask.
// A run that learns of a signal stops, cancels its print job, keeps the job
// file, and the program then ends by that same signal.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace orv {

class Signals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; a signal that was ignored when the program
    // started stays ignored. Only one watcher exists at a time.
    Signals();
    // Puts the previous handlers back.
    ~Signals() override;
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    // The watcher in place, or nullptr.
    static Signals* Instance();
    // The first signal caught so far, 0 if none.
    static int Caught();
    // A flag that turns non-zero the moment a signal comes, for waits inside
    // other libraries that look at a cancel flag of their own (libcups's
    // connect); it never changes back while the watcher lives.
    static int* PendingFlag();
    // Ends the process by `signal`: its default action back in place, then raised.
    [[noreturn]] static void EndBy(int signal);

signals:
    // A signal arrived while the event loop was turning.
    void caught(int signal);

private:
    static void Drain();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace orv
