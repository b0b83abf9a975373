#include "launcher/untOrvane.h"

#include <QCoreApplication>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/data/Bytes.h"
#include "platform/engine/Pictures.h"
#include "platform/system/Application.h"
#include "platform/system/Printing.h"
#include "platform/system/Signals.h"
#include "report/untBillPrintJJJYDZD.h"
#include "statement/JobOptions.h"

namespace orv {

TfrmOrvane::TfrmOrvane()
    : MemoContent(std::make_unique<TMemo>("MemoContent")),
      MemoText(std::make_unique<TWrapMemo>("MemoText")),
      PrintSystem(&CupsPrintSystem())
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
        FReport = std::make_unique<TfrmBillPrintJJJYDZD>(QCoreApplication::instance());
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
    try {
        FPrinter = PrintSystem->DefaultPrinter();
    } catch (const std::exception& e) {
        // Reported by the job run, and only if it prints.
        FPrinterFailure = e.what();
    }
    FPrinterKnown = true;
}

void TfrmOrvane::tmrAutoPrintTimer(QObject* /*sender*/)
{
    tmrAutoPrint->stop();
    // Failures end here, at the edge of the job run.
    FRunning = true;
    TRunOutcome outcome;
    try {
        outcome = RunJob();
    } catch (const TInterrupted&) {
        // Not a failure to show: the job file stays and the program ends by the signal.
        outcome = {TRunOutcome::Interrupted, {}};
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
    MemoContent->LoadFromFile(Trim(TApplication::ParamStr(1)));
    const TJobOptions options = JobOptionsFrom(TApplication::ParamStr(2), TApplication::ParamStr(3));
    FSeparator.assign(1, options.separator);
    FQualifier.assign(1, options.qualifier);

    if (Trim(MemoContent->Line(0)) != "1")
        return {};
    // The report and the line store are released whatever happens once the report exists.
    auto report = FReport ? std::move(FReport) : std::make_unique<TfrmBillPrintJJJYDZD>(QCoreApplication::instance());
    report->PrintSystem = PrintSystem;
    report->SetMeasureBox(*MemoText);
    report->SetJob(*MemoContent, options);
    const std::unique_ptr<TMemo> lines = std::move(MemoContent);  // the window no longer holds it
    if (Trim(lines->Line(1)) == "1")
        return report->Preview();
    if (!FPrinterKnown)
        return report->Print();
    if (!FPrinterFailure.empty())
        return TRunOutcome::Failure(FPrinterFailure);
    return report->Print(FPrinter);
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
    const std::string path = TApplication::ParamStr(1);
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
