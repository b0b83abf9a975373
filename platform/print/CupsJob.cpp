// A print job on a CUPS queue: created first, its PDF document sent in
// pieces once painted whole, and confirmed at the server before the run
// counts as printed. An unfinished job is cancelled.
#include "platform/print/CupsJob.h"

#include <QIODevice>
#include <algorithm>
#include <cups/cups.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/print/LpOptions.h"
#include "platform/print/PrintOptions.h"
#include "platform/run/RunOutcome.h"
#include "platform/print/ServerLink.h"
#include "platform/run/Stop.h"
#include "platform/data/Errors.h"

namespace orv {

namespace {

// IPP's names are at most 255 octets; CUPS keeps a longer job name and adds
// a second one, "Untitled", which the printer then gets. A longer title is
// cut before a UTF-8 character that does not fit whole.
std::string JobName(const std::string& title)
{
    constexpr size_t kNameOctets = 255;
    if (title.size() <= kNameOctets)
        return title;
    size_t end = kNameOctets;
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
        --end;
    return title.substr(0, end);
}

class CupsJob final : public QIODevice, public PrintJob {
public:
    CupsJob(const std::string& printer, const std::string& title, const PrintSettings& settings, StopRequest& stop)
        : stop_(stop)
    {
        // A constructor that throws runs no destructor: whatever is held so far is let go here.
        try {
            Start(printer, title, settings);
        } catch (...) {
            Release();
            throw;
        }
    }

    ~CupsJob() override { Release(); }

    QIODevice* Device() override { return this; }
    bool isSequential() const override { return true; }

    bool Finish() override
    {
        // A signal that came while the last pages were made stops the job
        // here, before the document is complete.
        if (!Flush())
            return false;
        close();
        try {
            const ipp_status_t status =
                link_->Exchange([&] { return cupsFinishDestDocument(link_->Http(), dest_, info_); });
            link_->ThrowIfNoAnswer();
            if (status > IPP_STATUS_OK_CONFLICTING)
                link_->Fail("Printer " + printer_ + " did not accept the document");
            Confirm();
        } catch (const std::exception& e) {
            // The server's silence, a refusal, or a signal (which the stop
            // request knows of already, and which wins): the job is left
            // unfinished and Release cancels it.
            stop_.Fail(FailureText(e));
            return false;
        }
        finished_ = true;
        return true;
    }

private:
    void Start(const std::string& printer, const std::string& title, const PrintSettings& settings)
    {
        printer_ = printer;
        // An lpoptions instance ("queue/instance") is a queue with options
        // of its own: the job goes to the queue, with the instance's options
        // over the queue's, as lp sends it.
        const size_t slash = printer.find('/');
        queue_ = printer.substr(0, slash);
        const std::string instance = slash == std::string::npos ? std::string() : printer.substr(slash + 1);
        link_ = std::make_unique<ServerLink>(kConnectMs, kSilenceSeconds);
        http_t* http = link_->Http();
        dest_ = link_->Exchange(
            [&] { return cupsGetNamedDest(http, queue_.c_str(), instance.empty() ? nullptr : instance.c_str()); });
        if (!dest_)
            link_->Fail("Cannot find printer " + printer);
        if (const char* state = cupsGetOption("printer-state", dest_->num_options, dest_->options);
            state && std::string(state) == "5")
            throw PrintError("Printer " + printer + " is stopped");
        info_ = link_->Exchange([&] { return cupsCopyDestInfo(http, dest_); });
        if (!info_)
            link_->Fail("Cannot query printer " + printer);

        // As lp sends a job: the queue's defaults (lpoptions included), our choices on top.
        std::vector<std::pair<std::string, std::string>> defaults;
        for (int i = 0; i < dest_->num_options; ++i)
            defaults.emplace_back(dest_->options[i].name, dest_->options[i].value);
        int numOptions = 0;
        cups_option_t* options = nullptr;
        const bool userNamedPaper = NamesPaper(LpOptions(queue_, instance));
        for (const auto& [name, value] : PrintOptions(defaults, settings, userNamedPaper))
            numOptions = cupsAddOption(name.c_str(), value.c_str(), numOptions, &options);
        const std::string jobTitle = title.empty() ? std::string("Orvane statement") : JobName(title);
        const ipp_status_t created = link_->Exchange(
            [&] { return cupsCreateDestJob(http, dest_, info_, &jobId_, jobTitle.c_str(), numOptions, options); });
        cupsFreeOptions(numOptions, options);
        link_->ThrowIfNoAnswer();
        if (created > IPP_STATUS_OK_CONFLICTING || jobId_ <= 0) {
            // A job the server made before its answer was lost is found and
            // cancelled by Release; one it refused has no id.
            link_->Fail("Printer " + printer + " refused the job");
        }
        if (link_->Exchange([&] {
                return cupsStartDestDocument(http, dest_, info_, jobId_, jobTitle.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                                             1);
            }) != HTTP_STATUS_CONTINUE)
            link_->Fail("Printer " + printer + " refused the document");
        open(QIODevice::WriteOnly);
        buffer_.reserve(kChunk);
    }

    // The server said it has the document; before the run counts as
    // printed, the job is looked at once more: it must hold its document
    // and be neither cancelled nor aborted. A job the server no longer
    // knows has already been printed and forgotten (a server that keeps no
    // job history).
    void Confirm()
    {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", jobId_);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        static const char* const kWanted[] = {"job-state", "number-of-documents"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
        ipp_t* answer = link_->Exchange([&] { return cupsDoRequest(link_->Http(), request, "/jobs/"); });
        link_->ThrowIfNoAnswer();
        const ipp_status_t status = cupsLastError();
        int state = 0;
        int documents = -1;
        if (answer) {
            if (ipp_attribute_t* a = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM))
                state = ippGetInteger(a, 0);
            if (ipp_attribute_t* a = ippFindAttribute(answer, "number-of-documents", IPP_TAG_INTEGER))
                documents = ippGetInteger(a, 0);
            ippDelete(answer);
        }
        if (status == IPP_STATUS_ERROR_NOT_FOUND)
            return;
        if (!answer || status > IPP_STATUS_OK_CONFLICTING)
            link_->Fail("Printer " + printer_ + " did not confirm the job");
        if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED)
            throw PrintError("Printer " + printer_ + " did not print the job: it was " +
                             (state == IPP_JSTATE_CANCELED ? "cancelled" : "aborted"));
        // A job still waiting has its document, or it was lost on the way.
        if ((state == IPP_JSTATE_PENDING || state == IPP_JSTATE_HELD) && documents == 0)
            throw PrintError("Printer " + printer_ + " did not receive the document");
    }

    void Release()
    {
        if (!finished_)
            Cancel();
        if (info_)
            cupsFreeDestInfo(info_);
        if (dest_)
            cupsFreeDests(1, dest_);
        info_ = nullptr;
        dest_ = nullptr;
        link_.reset();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        // In pieces, so that a signal, or a print server that stops taking
        // data, is noticed between them; the job then sends nothing more.
        for (qint64 at = 0; at < len;) {
            if (stop_.Ends())
                return -1;
            const size_t size = std::min(size_t(len - at), kChunk - buffer_.size());
            buffer_.append(data + at, size);
            at += qint64(size);
            if (buffer_.size() >= kChunk && !Flush())
                return -1;
        }
        return len;
    }

private:
    static constexpr size_t kChunk = 256 * 1024;

    // Sends the document's bytes so far, unless the run is to stop: a
    // failure, or a signal, sends nothing more.
    bool Flush()
    {
        if (stop_.Ends())
            return false;
        if (!buffer_.empty()) {
            bool sent = false;
            try {
                sent = link_->Exchange([&] {
                    return cupsWriteRequestData(link_->Http(), buffer_.data(), buffer_.size());
                }) == HTTP_STATUS_CONTINUE;
            } catch (const StoppedBySignal&) {
                // The stop request knows of the signal already: nothing more is sent.
            }
            if (!sent || link_->Ended())
                stop_.Fail(link_->Failure("Sending the document to printer " + printer_ + " failed"));
        }
        buffer_.clear();
        return !stop_.Ends();
    }

    // Drops the half-sent document and removes the job, so nothing of it
    // stays pending or prints half. The server may be the reason we are
    // here: the cancel has bounds of its own and its failure is let go. A
    // run stopped by a signal still cancels its job, within those bounds.
    void Cancel()
    {
        if (jobId_ <= 0)
            return;
        link_.reset();
        try {
            ServerLink link(kCancelConnectMs, kCancelSilenceSeconds, false);
            link.Exchange([&] { return cupsCancelJob2(link.Http(), queue_.c_str(), jobId_, 0); });
        } catch (const std::exception&) {
        }
        jobId_ = 0;
    }

    StopRequest& stop_;
    std::unique_ptr<ServerLink> link_;
    cups_dest_t* dest_ = nullptr;
    cups_dinfo_t* info_ = nullptr;
    int jobId_ = 0;
    bool finished_ = false;
    std::string printer_; // as chosen, for messages
    std::string queue_;   // without its instance
    std::string buffer_;
};

} // namespace

std::unique_ptr<PrintJob> StartCupsJob(const std::string& printer, const std::string& title,
                                       const PrintSettings& settings, StopRequest& stop)
{
    return std::make_unique<CupsJob>(printer, title, settings, stop);
}

} // namespace orv
