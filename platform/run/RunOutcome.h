// How a print or preview run ended. The job run turns it into the program's
// exit status in one place.
#pragma once

#include <exception>
#include <new>
#include <string>

namespace orv {

struct RunOutcome {
    enum Kind {
        Done,        // printed, or the preview was shown and closed
        Cancelled,   // the user stopped the print run; its print job was cancelled
        NoPrinter,   // nothing printed: no printer is installed
        Failed,      // nothing (more) printed; `text` says why
        Interrupted, // a signal ended the run; its print job was cancelled
    };
    Kind kind = Done;
    std::string text;

    static RunOutcome Failure(std::string text) { return {Failed, std::move(text)}; }
};

// The text a failure is shown with. Running out of memory says so in plain
// words rather than as the library's "std::bad_alloc".
inline std::string FailureText(const std::exception& e)
{
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return "out of memory";
    return e.what();
}

} // namespace orv
