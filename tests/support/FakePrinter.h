// A print system that keeps each job's PDF in memory, for in-process tests:
// hand it to the launcher or the report as their PrintSystem.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/print/Printing.h"

namespace orv::test {

class FakePrintSystem : public PrintSystem {
public:
    std::string printer = "fake"; // empty: no printer installed
    std::string unreachable;      // not empty: DefaultPrinter throws this, as when the server is down
    int lookups = 0;              // calls of DefaultPrinter
    bool refuse = false;          // StartJob throws, as a queue that rejects jobs would
    std::vector<QByteArray> jobs; // finished documents
    std::vector<std::string> log; // "start", "finish", "cancel"
    std::vector<PrintSettings> settings;

    std::string DefaultPrinter() override
    {
        ++lookups;
        if (!unreachable.empty())
            throw std::runtime_error(unreachable);
        return printer;
    }

    std::unique_ptr<PrintJob> StartJob(const std::string&, const std::string&, const PrintSettings& s,
                                       StopRequest&) override
    {
        if (refuse)
            throw std::runtime_error("Printer fake refused the job");
        log.push_back("start");
        settings.push_back(s);
        return std::make_unique<Job>(*this);
    }

private:
    class Job : public PrintJob {
    public:
        explicit Job(FakePrintSystem& owner) : owner_(owner) { buffer_.open(QIODevice::WriteOnly); }
        ~Job() override
        {
            if (!finished_)
                owner_.log.push_back("cancel");
        }
        QIODevice* Device() override { return &buffer_; }
        bool Finish() override
        {
            finished_ = true;
            owner_.log.push_back("finish");
            owner_.jobs.push_back(buffer_.data());
            return true;
        }

    private:
        FakePrintSystem& owner_;
        QBuffer buffer_;
        bool finished_ = false;
    };
};

} // namespace orv::test
