// Printing through CUPS: the default destination as Qt's print support sees
// it, and a job whose PDF is streamed to the scheduler while it is painted.
#include <QPrinterInfo>
#include <cups/cups.h>
#include <stdexcept>

#include "platform/system/Printing.h"

namespace orv {

namespace {

std::string CupsError(const std::string& what)
{
    const char* reason = cupsLastErrorString();
    return what + ": " + (reason && *reason ? reason : "unknown error");
}

class TCupsJob final : public QIODevice, public TPrintJob {
public:
    TCupsJob(const std::string& printer, const std::string& title, const TPrintSettings& settings)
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

    void Finish() override
    {
        if (!Flush())
            throw std::runtime_error(CupsError("Sending the document to printer " + FPrinter + " failed"));
        close();
        const ipp_status_t status = cupsFinishDestDocument(FHttp, FDest, FInfo);
        FFinished = true;
        if (status > IPP_STATUS_OK_CONFLICTING)
            throw std::runtime_error(CupsError("Printer " + FPrinter + " did not accept the document"));
    }

private:
    void Start(const std::string& printer, const std::string& title, const TPrintSettings& settings)
    {
        FDest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.c_str(), nullptr);
        if (!FDest)
            throw std::runtime_error(CupsError("Cannot find printer " + printer));
        if (const char* state = cupsGetOption("printer-state", FDest->num_options, FDest->options);
            state && std::string(state) == "5")
            throw std::runtime_error("Printer " + printer + " is stopped");
        // A connection of our own to the scheduler (CUPS_SERVER or the default),
        // so a half-sent document can be dropped by closing it.
        FHttp = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
        if (!FHttp)
            throw std::runtime_error(CupsError("Cannot connect to printer " + printer));
        FInfo = cupsCopyDestInfo(FHttp, FDest);
        if (!FInfo)
            throw std::runtime_error(CupsError("Cannot query printer " + printer));

        int numOptions = 0;
        cups_option_t* options = nullptr;
        if (settings.copies > 1)
            numOptions = cupsAddOption(CUPS_COPIES, std::to_string(settings.copies).c_str(), numOptions, &options);
        const std::string jobTitle = title.empty() ? std::string("Orvane statement") : title;
        const ipp_status_t created =
            cupsCreateDestJob(FHttp, FDest, FInfo, &FJobId, jobTitle.c_str(), numOptions, options);
        cupsFreeOptions(numOptions, options);
        if (created > IPP_STATUS_OK_CONFLICTING || FJobId <= 0)
            throw std::runtime_error(CupsError("Printer " + printer + " refused the job"));
        if (cupsStartDestDocument(FHttp, FDest, FInfo, FJobId, jobTitle.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) !=
            HTTP_STATUS_CONTINUE) {
            Cancel();
            throw std::runtime_error(CupsError("Printer " + printer + " refused the document"));
        }
        FStarted = true;
        FPrinter = printer;
        open(QIODevice::WriteOnly);
        FBuffer.reserve(kChunk);
    }

    void Release()
    {
        if (!FFinished)
            Cancel();
        if (FInfo)
            cupsFreeDestInfo(FInfo);
        if (FHttp)
            httpClose(FHttp);
        if (FDest)
            cupsFreeDests(1, FDest);
        FInfo = nullptr;
        FHttp = nullptr;
        FDest = nullptr;
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (FFailed)
            return -1;
        FBuffer.append(data, size_t(len));
        if (FBuffer.size() >= kChunk && !Flush())
            return -1;
        return len;
    }

private:
    static constexpr size_t kChunk = 256 * 1024;

    bool Flush()
    {
        if (FFailed)
            return false;
        if (!FBuffer.empty() &&
            cupsWriteRequestData(FHttp, FBuffer.data(), FBuffer.size()) != HTTP_STATUS_CONTINUE)
            FFailed = true;
        FBuffer.clear();
        return !FFailed;
    }

    void Cancel()
    {
        if (FJobId <= 0)
            return;
        // Drop the half-sent document, then remove the job so nothing half-made prints.
        if (FHttp && FStarted) {
            httpClose(FHttp);
            FHttp = nullptr;
        }
        cupsCancelJob2(CUPS_HTTP_DEFAULT, FDest ? FDest->name : nullptr, FJobId, 0);
        FJobId = 0;
    }

    cups_dest_t* FDest = nullptr;
    http_t* FHttp = nullptr;
    cups_dinfo_t* FInfo = nullptr;
    int FJobId = 0;
    bool FStarted = false;
    bool FFinished = false;
    bool FFailed = false;
    std::string FPrinter;
    std::string FBuffer;
};

class TCupsPrintSystem final : public TPrintSystem {
public:
    std::string DefaultPrinter() override
    {
        // Where printers exist but none is marked default, the first one is taken.
        QString name = QPrinterInfo::defaultPrinterName();
        if (name.isEmpty()) {
            const QStringList names = QPrinterInfo::availablePrinterNames();
            if (!names.isEmpty())
                name = names.first();
        }
        if (!name.isEmpty())
            return name.toStdString();
        // Nothing found: a print server that cannot be reached is a failure,
        // not "no printer installed".
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        const ipp_status_t status = cupsLastError();
        std::string first = count > 0 ? dests[0].name : "";
        cupsFreeDests(count, dests);
        if (count == 0 && (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL))
            throw std::runtime_error(std::string("Cannot reach the print server ") + cupsServer());
        return first;
    }

    std::unique_ptr<TPrintJob> StartJob(const std::string& printer, const std::string& title,
                                        const TPrintSettings& settings) override
    {
        return std::make_unique<TCupsJob>(printer, title, settings);
    }
};

} // namespace

TPrintSystem& CupsPrintSystem()
{
    static TCupsPrintSystem cups;
    return cups;
}

} // namespace orv
