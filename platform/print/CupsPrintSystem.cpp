// The CUPS print system: the default printer as lp chooses it, and jobs on
// its queues (platform/print/CupsJob.h).
#include <csignal>
#include <cups/cups.h>
#include <string>

#include "platform/print/CupsDefaultPrinter.h"
#include "platform/print/CupsJob.h"
#include "platform/print/Printing.h"
#include "platform/print/ServerLink.h"

namespace orv {

namespace {

class CupsSystem final : public PrintSystem {
public:
    CupsSystem()
    {
        // No password is ever asked for: a queue that wants one refuses the
        // job ("Unauthorized") rather than wait for an answer on a terminal.
        cupsSetPasswordCB2([](const char*, http_t*, const char*, const char*, void*) -> const char* { return nullptr; },
                           nullptr);
        // A connection cut short (by us, at a bound, or by the server) is a
        // failed write to report, not a reason to die.
        std::signal(SIGPIPE, SIG_IGN);
        ForgetEmptyDefaultNames();
    }

    std::string DefaultPrinter() override
    {
        try {
            return CupsDefaultPrinter(foundSilent_);
        } catch (const ConnectTimedOut&) {
            foundSilent_ = true;
            throw;
        }
    }

    std::unique_ptr<PrintJob> StartJob(const std::string& printer, const std::string& title,
                                       const PrintSettings& settings, StopRequest& stop) override
    {
        return StartCupsJob(printer, title, settings, stop);
    }

    void QtLookup(const std::function<void()>& lookup) override
    {
        // A server this run already found silent is not asked again.
        if (!foundSilent_ && !Silent()) {
            lookup();
            return;
        }
        // libcups's default connection, which Qt uses, goes to a server
        // name that cannot be reached (and so fails at once) while Qt looks.
        const std::string server = cupsServer();
        const int port = ippPort();
        cupsSetServer("/nonexistent/orvane-print-server-did-not-answer");
        try {
            lookup();
        } catch (...) {
            cupsSetServer(server.c_str());
            ippSetPort(port);
            throw;
        }
        cupsSetServer(server.c_str());
        ippSetPort(port);
    }

private:
    // True when the print server does not take the connection, or does
    // not answer a question, within the bounds; one that refuses the
    // connection is not silent (Qt learns that at once too).
    static bool Silent()
    {
        try {
            ServerLink link(kConnectMs, kSilenceSeconds);
            link.Exchange([&] { return cupsGetDefault2(link.Http()); });
            return link.Ended();
        } catch (const ConnectTimedOut&) {
            return true;
        } catch (const StoppedBySignal&) {
            // Qt's unbounded lookup is not started once a signal has come.
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool foundSilent_ = false; // a lookup of this run met a silent server
};

} // namespace

PrintSystem& CupsPrintSystem()
{
    static CupsSystem cups;
    return cups;
}

} // namespace orv
