// Printing through CUPS: the default destination, and a job whose PDF is
// streamed to the scheduler while it is painted.
//
// Every exchange with the print server is bounded, so a server that hangs
// ends the run instead of blocking it:
//   - connecting: at most kConnectMs (10 s);
//   - waiting: each request and each piece of the document must see the
//     server answer, or take data, within kSilenceSeconds (15 s) of its last
//     sign of life; a server that is slow but alive never hits this;
//   - cancelling a job after a failure: a fresh connection bounded by
//     kCancelConnectMs and kCancelSilenceSeconds (5 s each).
// A stalled send can meet the silence bound twice (the socket's own send
// timeout, then libcups's wait), so a run that meets a silent server fails
// at most 30 s after the server last answered, plus 10 s when a job has to
// be cancelled. Qt's own printer lookup (the preview window's printer) has
// no bounds: QtLookup hides a silent server from it.
#include <cerrno>
#include <cups/cups.h>
#include <stdexcept>

#include "platform/print/Printing.h"
#include "platform/print/Stop.h"

namespace orv {

namespace {

constexpr int kConnectMs = 10000;
constexpr double kSilenceSeconds = 15.0;
constexpr int kCancelConnectMs = 5000;
constexpr double kCancelSilenceSeconds = 5.0;

std::string CupsReason()
{
    const char* reason = cupsLastErrorString();
    return reason && *reason ? reason : "unknown error";
}

std::string CupsError(const std::string& what) { return what + ": " + CupsReason(); }

// The print server took no connection within the bound.
struct TConnectTimedOut : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One connection of our own to the print server (CUPS_SERVER or the
// default), with the bounds above.
class TServerLink {
public:
    TServerLink(int connectMs, double silenceSeconds) : FSilence(silenceSeconds)
    {
        FHttp = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, connectMs, nullptr);
        if (!FHttp) {
            if (errno == ETIMEDOUT)
                throw TConnectTimedOut(std::string("The print server ") + cupsServer() + " did not answer within " +
                                       std::to_string(connectMs / 1000) + " seconds");
            throw std::runtime_error(std::string("Cannot reach the print server ") + cupsServer());
        }
        httpSetTimeout(FHttp, silenceSeconds, &TServerLink::GiveUp, this);
    }
    ~TServerLink()
    {
        if (FHttp)
            httpClose(FHttp);
    }
    TServerLink(const TServerLink&) = delete;
    TServerLink& operator=(const TServerLink&) = delete;

    http_t* Http() const { return FHttp; }
    // True once a wait on the server ran out.
    bool TimedOut() const { return FTimedOut; }
    // Whether the last exchange failed for want of the server rather than by
    // its answer: a wait ran out or the connection broke.
    bool Lost() const
    {
        const ipp_status_t status = cupsLastError();
        return FTimedOut || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
    }
    // The failure of the last exchange: the server's silence where that was
    // the cause, else `what` with libcups's reason.
    std::string Failure(const std::string& what) const { return Lost() ? NoAnswer() : CupsError(what); }
    // Throws that failure.
    [[noreturn]] void Fail(const std::string& what) const { throw std::runtime_error(Failure(what)); }
    std::string NoAnswer() const
    {
        std::string text = std::string("The print server ") + cupsServer() + " did not answer";
        if (FTimedOut)
            return text + " within " + std::to_string(int(FSilence)) + " seconds";
        return text + " (" + CupsReason() + ")";
    }

private:
    // Called by libcups when a wait has seen nothing for the silence bound:
    // give up.
    static int GiveUp(http_t*, void* self)
    {
        static_cast<TServerLink*>(self)->FTimedOut = true;
        return 0;
    }

    http_t* FHttp = nullptr;
    double FSilence;
    bool FTimedOut = false;
};

class TCupsJob final : public QIODevice, public TPrintJob {
public:
    TCupsJob(const std::string& printer, const std::string& title, const TPrintSettings& settings,
             TStopRequest& stop)
        : FStop(stop)
    {
        // A constructor that throws runs no destructor: whatever is held so far is let go here.
        try {
            Start(printer, title, settings);
        } catch (...) {
            Release();
            throw;
        }
    }

    ~TCupsJob() override { Release(); }

    QIODevice* Device() override { return this; }
    bool isSequential() const override { return true; }

    bool Finish() override
    {
        // A signal that came while the last pages were made stops the job
        // here, before the document is complete.
        if (!Flush())
            return false;
        close();
        const ipp_status_t status = cupsFinishDestDocument(FLink->Http(), FDest, FInfo);
        if (status > IPP_STATUS_OK_CONFLICTING) {
            FStop.Fail(FLink->Failure("Printer " + FPrinter + " did not accept the document"));
            return false;
        }
        FFinished = true;
        return true;
    }

private:
    void Start(const std::string& printer, const std::string& title, const TPrintSettings& settings)
    {
        FPrinter = printer;
        FLink = std::make_unique<TServerLink>(kConnectMs, kSilenceSeconds);
        http_t* http = FLink->Http();
        FDest = cupsGetNamedDest(http, printer.c_str(), nullptr);
        if (!FDest)
            FLink->Fail("Cannot find printer " + printer);
        if (const char* state = cupsGetOption("printer-state", FDest->num_options, FDest->options);
            state && std::string(state) == "5")
            throw std::runtime_error("Printer " + printer + " is stopped");
        FInfo = cupsCopyDestInfo(http, FDest);
        if (!FInfo)
            FLink->Fail("Cannot query printer " + printer);

        int numOptions = 0;
        cups_option_t* options = nullptr;
        if (settings.copies > 1)
            numOptions = cupsAddOption(CUPS_COPIES, std::to_string(settings.copies).c_str(), numOptions, &options);
        const std::string jobTitle = title.empty() ? std::string("Orvane statement") : title;
        const ipp_status_t created = cupsCreateDestJob(http, FDest, FInfo, &FJobId, jobTitle.c_str(), numOptions, options);
        cupsFreeOptions(numOptions, options);
        if (created > IPP_STATUS_OK_CONFLICTING || FJobId <= 0) {
            // A job the server made before its answer was lost is found and
            // cancelled by Release; one it refused has no id.
            FLink->Fail("Printer " + printer + " refused the job");
        }
        if (cupsStartDestDocument(http, FDest, FInfo, FJobId, jobTitle.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) !=
            HTTP_STATUS_CONTINUE)
            FLink->Fail("Printer " + printer + " refused the document");
        open(QIODevice::WriteOnly);
        FBuffer.reserve(kChunk);
    }

    void Release()
    {
        if (!FFinished)
            Cancel();
        if (FInfo)
            cupsFreeDestInfo(FInfo);
        if (FDest)
            cupsFreeDests(1, FDest);
        FInfo = nullptr;
        FDest = nullptr;
        FLink.reset();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (FStop.Ends())
            return -1;
        FBuffer.append(data, size_t(len));
        if (FBuffer.size() >= kChunk && !Flush())
            return -1;
        return len;
    }

private:
    static constexpr size_t kChunk = 256 * 1024;

    // Sends the document's bytes so far, unless the run is to stop: a
    // failure, or a signal, sends nothing more.
    bool Flush()
    {
        if (FStop.Ends())
            return false;
        if (!FBuffer.empty() &&
            cupsWriteRequestData(FLink->Http(), FBuffer.data(), FBuffer.size()) != HTTP_STATUS_CONTINUE)
            FStop.Fail(FLink->Failure("Sending the document to printer " + FPrinter + " failed"));
        FBuffer.clear();
        return !FStop.Ends();
    }

    // Drops the half-sent document and removes the job, so nothing of it
    // stays pending or prints half. The server may be the reason we are
    // here: the cancel has bounds of its own and its failure is let go.
    void Cancel()
    {
        if (FJobId <= 0)
            return;
        FLink.reset();
        try {
            TServerLink link(kCancelConnectMs, kCancelSilenceSeconds);
            cupsCancelJob2(link.Http(), FPrinter.c_str(), FJobId, 0);
        } catch (const std::exception&) {
        }
        FJobId = 0;
    }

    TStopRequest& FStop;
    std::unique_ptr<TServerLink> FLink;
    cups_dest_t* FDest = nullptr;
    cups_dinfo_t* FInfo = nullptr;
    int FJobId = 0;
    bool FFinished = false;
    std::string FPrinter;
    std::string FBuffer;
};

class TCupsPrintSystem final : public TPrintSystem {
public:
    std::string DefaultPrinter() override
    {
        try {
            return AskDefault();
        } catch (const TConnectTimedOut&) {
            FFoundSilent = true;
            throw;
        }
    }

    std::unique_ptr<TPrintJob> StartJob(const std::string& printer, const std::string& title,
                                        const TPrintSettings& settings, TStopRequest& stop) override
    {
        return std::make_unique<TCupsJob>(printer, title, settings, stop);
    }

    void QtLookup(const std::function<void()>& lookup) override
    {
        // A server this run already found silent is not asked again.
        if (!FFoundSilent && !Silent()) {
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
    std::string AskDefault()
    {
        TServerLink link(kConnectMs, kSilenceSeconds);
        // The server's default (or the user's, from lpoptions, PRINTER or LPDEST).
        if (cups_dest_t* dest = cupsGetNamedDest(link.Http(), nullptr, nullptr)) {
            std::string name = dest->name;
            cupsFreeDests(1, dest);
            return name;
        }
        if (link.TimedOut()) {
            FFoundSilent = true;
            link.Fail("");
        }
        // Where printers exist but none is marked default, the first one is taken.
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(link.Http(), &dests);
        std::string first = count > 0 ? dests[0].name : "";
        cupsFreeDests(count, dests);
        FFoundSilent = FFoundSilent || link.TimedOut();
        // Nothing found: a print server that cannot be reached is a failure,
        // not "no printer installed".
        if (count == 0 && link.Lost())
            link.Fail("");
        return first;
    }

    // True when the print server does not take the connection, or does
    // not answer a question, within the bounds; one that refuses the
    // connection is not silent (Qt learns that at once too).
    static bool Silent()
    {
        try {
            TServerLink link(kConnectMs, kSilenceSeconds);
            cupsGetDefault2(link.Http());
            return link.TimedOut();
        } catch (const TConnectTimedOut&) {
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    bool FFoundSilent = false;  // a lookup of this run met a silent server
};

} // namespace

TPrintSystem& CupsPrintSystem()
{
    static TCupsPrintSystem cups;
    return cups;
}

} // namespace orv
