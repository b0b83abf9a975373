// The program's own failures, one family. Each one's what() is the message
// the user sees, exactly as the README documents it; the kind says whose the
// failure is. A run catches them at its edge and returns its outcome
// (platform/run/RunOutcome.h); the launcher alone turns an outcome into the
// exit status and the one message (Launcher::Finish). Running out of memory
// stays std::bad_alloc wherever it happens: FailureText says it in plain words.
#pragma once

#include <stdexcept>
#include <string>

namespace orv {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The job cannot be used: its file cannot be opened, read or locked, or a
// record cannot be printed.
class JobError : public Error {
public:
    using Error::Error;
};

// The statement's face is not installed or cannot be loaded.
class FontError : public Error {
public:
    using Error::Error;
};

// A picture file that cannot be used; the message names the file.
class PictureError : public Error {
public:
    using Error::Error;
};

// A document cannot be painted or finished.
class DocumentError : public Error {
public:
    using Error::Error;
};

// The print server or the printer failed, refused or did not answer.
class PrintError : public Error {
public:
    using Error::Error;
};

// The print server took no connection within the bound.
class ConnectTimedOut : public PrintError {
public:
    using PrintError::PrintError;
};

// A signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) cut a wait on the print server short.
// It unwinds a libcups call path the way any failure does; the run's stop
// request (platform/run/Stop.h) already knows of the signal, and its
// outcome is Interrupted, not this failure.
class StoppedBySignal : public Error {
public:
    StoppedBySignal() : Error("Stopped by a signal") {}
};

} // namespace orv
