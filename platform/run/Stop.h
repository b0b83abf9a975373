// Stopping a run before its end. Three things stop a print run: the user's
// Cancel, a signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) and a failed document stream;
// each cancels the run's print job, so nothing of a stopped run prints.
// Each is a request on the run's one StopRequest, which every wait of the run
// asks (between rows and pages, before each exchange with the print server,
// when the job ends), and the run returns what it says as its outcome.
#pragma once

#include <string>

#include "platform/run/RunOutcome.h"

namespace orv {

class StopRequest {
public:
    // The user stopped the run: no more pages are made and the print job is
    // cancelled. A statement cut short is worse than none: nobody could tell
    // it from a whole one.
    void Cancel() { cancelled_ = true; }
    // The run cannot go on; `text` says why. The first failure counts.
    void Fail(std::string text);

    // True once the run should make no more pages.
    bool Requested() const { return Ends(); }
    // True once the run must not finish its print job: a cancel, a failure,
    // or a signal caught (the job is then cancelled and nothing of it prints).
    bool Ends() const;
    // What the requests so far make of the run: Interrupted by a signal,
    // Failed, Cancelled, or Done when nothing asked it to stop.
    RunOutcome Outcome() const;

private:
    bool cancelled_ = false;
    bool failed_ = false;
    std::string failure_;
};

} // namespace orv
