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

class TFakePrintSystem : public TPrintSystem {
public:
    std::string printer = "fake"; // empty: no printer installed
    std::string unreachable;      // not empty: DefaultPrinter throws this, as when the server is down
    int lookups = 0;              // calls of DefaultPrinter
    bool refuse = false;          // StartJob throws, as a queue that rejects jobs would
    std::vector<QByteArray> jobs; // finished documents
    std::vector<std::string> log; // "start", "finish", "cancel"
    std::vector<TPrintSettings> settings;

    std::string DefaultPrinter() override
    {
        ++lookups;
        if (!unreachable.empty())
            throw std::runtime_error(unreachable);
        return printer;
    }

    std::unique_ptr<TPrintJob> StartJob(const std::string&, const std::string&, const TPrintSettings& s,
                                        TStopRequest&) override
    {
        if (refuse)
            throw std::runtime_error("Printer fake refused the job");
        log.push_back("start");
        settings.push_back(s);
        return std::make_unique<Job>(*this);
    }

private:
    class Job : public TPrintJob {
    public:
        explicit Job(TFakePrintSystem& owner) : FOwner(owner) { FBuffer.open(QIODevice::WriteOnly); }
        ~Job() override
        {
            if (!FFinished)
                FOwner.log.push_back("cancel");
        }
        QIODevice* Device() override { return &FBuffer; }
        bool Finish() override
        {
            FFinished = true;
            FOwner.log.push_back("finish");
            FOwner.jobs.push_back(FBuffer.data());
            return true;
        }

    private:
        TFakePrintSystem& FOwner;
        QBuffer FBuffer;
        bool FFinished = false;
    };
};

} // namespace orv::test
