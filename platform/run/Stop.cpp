#include "platform/run/Stop.h"

#include "platform/run/Signals.h"

namespace orv {

void StopRequest::Fail(std::string text)
{
    if (failed_)
        return;
    failed_ = true;
    failure_ = std::move(text);
}

// Asking costs no system call while no signal has come (see Signals::Caught).
bool StopRequest::Ends() const { return cancelled_ || failed_ || Signals::Caught() != 0; }

RunOutcome StopRequest::Outcome() const
{
    // A signal wins: the program ends by it whatever else happened.
    if (Signals::Caught() != 0)
        return {RunOutcome::Interrupted, {}};
    if (failed_)
        return RunOutcome::Failure(failure_);
    if (cancelled_)
        return {RunOutcome::Cancelled, {}};
    return {};
}

} // namespace orv
