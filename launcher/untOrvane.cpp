#include "launcher/untOrvane.h"

#include "platform/data/Bytes.h"
#include "platform/data/JobPath.h"
#include "platform/engine/Fonts.h"
#include "platform/engine/Pictures.h"
#include "platform/print/Printing.h"
#include "platform/print/Stop.h"
#include "platform/system/Application.h"
#include "platform/system/ReportRuns.h"
#include "report/untBillPrintJJJYDZD.h"
#include "statement/Job.h"

namespace orv {

TfrmOrvane::TfrmOrvane(std::vector<std::string> args)
    : MemoContent(std::make_unique<TMemo>("MemoContent")), MemoText(std::make_unique<TWrapMemo>("MemoText")),
      PrintSystem(&CupsPrintSystem()), FArgs(std::move(args))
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
    try {
        FReport = std::make_unique<TfrmBillPrintJJJYDZD>();
        FReport->PrepareFonts();
    } catch (const TPictureError&) {
        // A replacement picture that cannot be used: the job run makes the
        // report again and reports it, and only if the job is a statement.
        FReport.reset();
    }
    // Every measurement clears the box and sets its width first.
    MemoText->Clear();
    MemoText->Add(ToGbk(QString::fromUtf8("0\u4e2d")));
    MemoText->Count();
    MemoText->Clear();
    // A signal that cuts the lookup short ends the run by that signal: the
    // event loop's first turn, or the run's stop request, sees it.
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
        outcome = TRunOutcome::Failure(FailureText(e));
    } catch (...) {
        outcome = TRunOutcome::Failure("Unknown failure");
    }
    FRunning = false;
    Finish(outcome);
}

TRunOutcome TfrmOrvane::RunJob()
{
    const std::string path = Argument(1);
    FJobFile = std::make_unique<TJobFile>(Trim(path));
    // Held until the run ends: a second run given the same file fails at
    // once instead of printing the statement twice.
    FJobFile->Lock();
    // A signal during a read that does not end (a file on a hung network
    // mount) ends the run like any other.
    TStopRequest stop;
    if (!MemoContent->LoadFromFile(*FJobFile, [&stop] { return stop.Ends(); }))
        return stop.Outcome();
    const TJob job = JobOf(*MemoContent, JobOptionsFrom(Argument(2), Argument(3)), path);
    FSeparator.assign(1, job.options.separator);
    FQualifier.assign(1, job.options.qualifier);

    if (Trim(MemoContent->Line(0)) != "1")
        return {};
    // Without its face the statement would print as blank pages.
    RequireFonts();
    if (!FWarm)
        WarmUp();
    // The report and the line store are released whatever happens once the report exists.
    const std::unique_ptr<TfrmBillPrintJJJYDZD> report =
        FReport ? std::move(FReport) : std::make_unique<TfrmBillPrintJJJYDZD>();
    report->SetMeasureBox(*MemoText);
    report->SetJob(job);
    const std::unique_ptr<TMemo> lines = std::move(MemoContent); // the window no longer holds it
    if (Trim(lines->Line(1)) == "1") {
        FDid = "previewed";
        return Preview(*report, *PrintSystem, FPrinter, job.Folder());
    }
    FDid = "printed";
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
        TApplication::ShowNotice("Nothing was printed: no printer is installed.");
        FDid = "nothing printed";
        FExitStatus = 2;
        break;
    case TRunOutcome::Done:
    case TRunOutcome::Cancelled:
        break;
    }
    // The status stays: the job did what it asked, and a caller that ran it
    // again would print it twice. The line tells who must remove the file.
    if (const std::string why = DeleteJobFile(); !why.empty())
        TApplication::ShowNotice(FDid + ", but could not delete " + Argument(1) + ": " + why);
    Close();
}

std::string TfrmOrvane::DeleteJobFile()
{
    // Nothing was read, so nothing is ours to delete.
    if (!FJobFile)
        return {};
    return FJobFile->DeleteName(Argument(1));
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
