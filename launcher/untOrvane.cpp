#include "launcher/untOrvane.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/data/Bytes.h"
#include "platform/print/Printing.h"
#include "platform/system/Application.h"
#include "platform/system/ReportRuns.h"
#include "report/untBillPrintJJJYDZD.h"
#include "statement/Job.h"

namespace orv {

TfrmOrvane::TfrmOrvane(std::vector<std::string> args)
    : MemoContent(std::make_unique<TMemo>("MemoContent")),
      MemoText(std::make_unique<TWrapMemo>("MemoText")),
      PrintSystem(&CupsPrintSystem()),
      FArgs(std::move(args))
{
    MemoContent->SetText("MemoContent");
    // The box's designed width; every measurement sets its own width first.
    MemoText->SetWidth(232);
    tmrAutoPrint = new QTimer(this);
    tmrAutoPrint->setInterval(100);
    connect(tmrAutoPrint, &QTimer::timeout, this, [this] { tmrAutoPrintTimer(tmrAutoPrint); });
    tmrAutoPrint->start();
}

TfrmOrvane::~TfrmOrvane() = default;

void TfrmOrvane::WarmUp()
{
    FReport = std::make_unique<TfrmBillPrintJJJYDZD>();
    FReport->PrepareFonts();
    // Every measurement clears the box and sets its width first.
    MemoText->Clear();
    MemoText->Add(ToGbk(QString::fromUtf8("0\u4e2d")));
    MemoText->Count();
    MemoText->Clear();
    FPrinter = LookUpDefaultPrinter(*PrintSystem);
    FWarm = true;
}

void TfrmOrvane::tmrAutoPrintTimer(QObject* /*sender*/)
{
    tmrAutoPrint->stop();
    // Failures end here, at the edge of the job run.
    FRunning = true;
    TRunOutcome outcome;
    try {
        outcome = RunJob();
    } catch (const std::exception& e) {
        outcome = TRunOutcome::Failure(e.what());
    } catch (...) {
        outcome = TRunOutcome::Failure("Unknown failure");
    }
    FRunning = false;
    Finish(outcome);
}

TRunOutcome TfrmOrvane::RunJob()
{
    const std::string path = Argument(1);
    MemoContent->LoadFromFile(Trim(path));
    const TJob job = JobOf(*MemoContent, JobOptionsFrom(Argument(2), Argument(3)), path);
    FSeparator.assign(1, job.options.separator);
    FQualifier.assign(1, job.options.qualifier);

    if (Trim(MemoContent->Line(0)) != "1")
        return {};
    if (!FWarm)
        WarmUp();
    // The report and the line store are released whatever happens once the report exists.
    const std::unique_ptr<TfrmBillPrintJJJYDZD> report = std::move(FReport);
    report->SetMeasureBox(*MemoText);
    report->SetJob(job);
    const std::unique_ptr<TMemo> lines = std::move(MemoContent);  // the window no longer holds it
    if (Trim(lines->Line(1)) == "1")
        return Preview(*report, *PrintSystem, FPrinter, job.Folder());
    return Print(*report, *PrintSystem, FPrinter);
}

std::string TfrmOrvane::Argument(size_t number) const
{
    return number >= 1 && number <= FArgs.size() ? FArgs[number - 1] : std::string();
}

void TfrmOrvane::Finish(const TRunOutcome& outcome)
{
    switch (outcome.kind) {
    case TRunOutcome::Failed:
        // The failure is shown; the job file stays and the program ends with status 1.
        TApplication::ShowMessage(outcome.text);
        FExitStatus = 1;
        emit finished(FExitStatus);
        return;
    case TRunOutcome::Interrupted:
        // Nothing to show: the job file stays and the program then ends by the signal.
        FExitStatus = 1;
        emit finished(FExitStatus);
        return;
    case TRunOutcome::NoPrinter:
        // Say so rather than report success: nothing went to paper.
        DeleteJobFile();
        TApplication::ShowNotice("Nothing was printed: no printer is installed.");
        FExitStatus = 2;
        break;
    case TRunOutcome::Done:
    case TRunOutcome::Cancelled:
        DeleteJobFile();
        break;
    }
    Close();
}

void TfrmOrvane::DeleteJobFile()
{
    const std::string path = Argument(1);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return;
    ::unlink(path.c_str());
}

// Closing runs the deletion once more; after a finished job it finds nothing to delete.
void TfrmOrvane::FormCloseQuery(QObject* /*sender*/, bool& /*canClose*/) { DeleteJobFile(); }

void TfrmOrvane::Interrupt(int /*signal*/)
{
    if (FRunning)
        return;
    tmrAutoPrint->stop();
    FExitStatus = 1;
    emit finished(FExitStatus);
}

void TfrmOrvane::Close()
{
    bool canClose = true;
    FormCloseQuery(this, canClose);
    if (canClose)
        emit finished(FExitStatus);
}

} // namespace orv
