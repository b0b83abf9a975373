#include "platform/print/Stop.h"

#include "platform/print/Signals.h"

namespace orv {

void TStopRequest::Fail(std::string text)
{
    if (FFailed)
        return;
    FFailed = true;
    FFailure = std::move(text);
}

// Asking costs no system call while no signal has come (see TSignals::Caught).
bool TStopRequest::Ends() const { return FFailed || TSignals::Caught() != 0; }

TRunOutcome TStopRequest::Outcome() const
{
    // A signal wins: the program ends by it whatever else happened.
    if (TSignals::Caught() != 0)
        return {TRunOutcome::Interrupted, {}};
    if (FFailed)
        return TRunOutcome::Failure(FFailure);
    if (FCancelled)
        return {TRunOutcome::Cancelled, {}};
    return {};
}

} // namespace orv
