#include "launcher/Launcher.h"

#include <QFontDatabase>

#include "platform/data/Bytes.h"
#include "platform/data/JobPath.h"
#include "platform/engine/Fonts.h"
#include "platform/engine/Pictures.h"
#include "platform/print/Printing.h"
#include "platform/run/Stop.h"
#include "platform/system/Application.h"
#include "platform/system/ReportRuns.h"
#include "report/StatementReport.h"
#include "statement/Job.h"

namespace orv {

namespace {

// The measuring box's width while the warm-up measures in it.
constexpr int kWarmUpWidth = 232;

} // namespace

Launcher::Launcher(std::vector<std::string> args, PrintSystem& printSystem)
    : args_(std::move(args)), jobLines_(std::make_unique<LineStore>()), measureBox_(std::make_unique<MeasureBox>()),
      printSystem_(printSystem)
{
    // The job runs on the message loop's first turn, once the warm-up is
    // done: any wait here would be time before a preview shows, for nothing.
    startTimer_ = new QTimer(this);
    startTimer_->setInterval(0);
    connect(startTimer_, &QTimer::timeout, this, [this] { RunNow(); });
    startTimer_->start();
}

Launcher::~Launcher() = default;

void Launcher::WarmUp()
{
    // Fontconfig that could not read its configuration (no memory for it)
    // lists no faces and fails on the next question asked of it: the job
    // run's font check says why, and only if the job is a statement.
    RequireLookupRoom();
    if (!QFontDatabase::families().contains(kSongFamily))
        return;
    try {
        // Kept only once whole: a warm-up cut short (out of memory) leaves
        // nothing half made for the run to use.
        auto report = std::make_unique<StatementReport>();
        report->PrepareFonts();
        report_ = std::move(report);
    } catch (const PictureError&) {
        // A replacement picture that cannot be used: the job run makes the
        // report again and reports it, and only if the job is a statement.
        report_.reset();
    }
    // Measuring a digit and a Chinese character loads the faces the box
    // measures in. Any width with room for them does: every measurement of
    // the run clears the box and sets its own width first.
    measureBox_->SetWidth(kWarmUpWidth);
    measureBox_->Add(ToGbk(QString::fromUtf8("0\u4e2d")));
    measureBox_->Count();
    measureBox_->Clear();
    // A signal that cuts the lookup short ends the run by that signal: the
    // event loop's first turn, or the run's stop request, sees it.
    printer_ = LookUpDefaultPrinter(printSystem_);
    warm_ = true;
}

void Launcher::RunNow()
{
    startTimer_->stop();
    // Failures end here, at the edge of the job run.
    running_ = true;
    RunOutcome outcome;
    try {
        outcome = RunJob();
    } catch (const std::exception& e) {
        outcome = RunOutcome::Failure(FailureText(e));
    } catch (...) {
        outcome = RunOutcome::Failure("Unknown failure");
    }
    running_ = false;
    Finish(outcome);
}

RunOutcome Launcher::RunJob()
{
    const std::string path = Argument(1);
    jobFile_ = std::make_unique<JobFile>(Trim(path));
    // Held until the run ends: a second run given the same file fails at
    // once instead of printing the statement twice.
    jobFile_->Lock();
    // A signal during a read that does not end (a file on a hung network
    // mount) ends the run like any other.
    StopRequest stop;
    if (!jobLines_->LoadFromFile(*jobFile_, [&stop] { return stop.Ends(); }))
        return stop.Outcome();
    const Job job = JobOf(*jobLines_, JobOptionsFrom(Argument(2), Argument(3)), path);
    separator_.assign(1, job.options.separator);
    qualifier_.assign(1, job.options.qualifier);

    if (Trim(jobLines_->Line(0)) != "1")
        return {};
    // Without its face the statement would print as blank pages.
    RequireFonts();
    if (!warm_)
        WarmUp();
    // The report and the line store are released whatever happens once the report exists.
    const std::unique_ptr<StatementReport> report = report_ ? std::move(report_) : std::make_unique<StatementReport>();
    report->SetMeasureBox(*measureBox_);
    report->SetJob(job);
    const std::unique_ptr<LineStore> lines = std::move(jobLines_); // the launcher no longer holds it
    if (Trim(lines->Line(1)) == "1") {
        did_ = "previewed";
        return Preview(*report, printSystem_, printer_, job.Folder());
    }
    did_ = "printed";
    return Print(*report, printSystem_, printer_);
}

std::string Launcher::Argument(size_t number) const
{
    return number >= 1 && number <= args_.size() ? args_[number - 1] : std::string();
}

void Launcher::Finish(const RunOutcome& outcome)
{
    switch (outcome.kind) {
    case RunOutcome::Failed:
        // The failure is shown; the job file stays and the program ends with status 1.
        Application::ShowMessage(outcome.text);
        exitStatus_ = 1;
        emit finished(exitStatus_);
        return;
    case RunOutcome::Interrupted:
        // Nothing to show: the job file stays and the program then ends by the signal.
        exitStatus_ = 1;
        emit finished(exitStatus_);
        return;
    case RunOutcome::NoPrinter:
        // Say so rather than report success: nothing went to paper.
        Application::ShowNotice("Nothing was printed: no printer is installed.");
        did_ = "nothing printed";
        exitStatus_ = 2;
        break;
    case RunOutcome::Cancelled:
        // The user pressed Cancel and needs no message box to hear of it; a
        // caller learns of it from the status and the line, and the job
        // file stays for the print to be run again.
        Application::ShowNotice("Printing was cancelled: nothing was printed.");
        exitStatus_ = 3;
        emit finished(exitStatus_);
        return;
    case RunOutcome::Done:
        break;
    }
    // The status stays: the job did what it asked, and a caller that ran it
    // again would print it twice. The line tells who must remove the file.
    if (const std::optional<std::string> why = DeleteJobFile())
        Application::ShowNotice(did_ + ", but could not delete " + Argument(1) + ": " + *why);
    Close();
}

std::optional<std::string> Launcher::DeleteJobFile()
{
    // Nothing was read, so nothing is ours to delete.
    if (!jobFile_)
        return std::nullopt;
    return jobFile_->DeleteName(Argument(1));
}

void Launcher::Interrupt(int /*signal*/)
{
    if (running_)
        return;
    startTimer_->stop();
    exitStatus_ = 1;
    emit finished(exitStatus_);
}

void Launcher::Close()
{
    DeleteJobFile();
    emit finished(exitStatus_);
}

} // namespace orv
