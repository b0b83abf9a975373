// The launcher: it reads the command line, owns the job's line store, the
// measuring box and the one-shot start timer that runs the job, and turns how
// the run ended into the exit status. It shows nothing of its own.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/LineStore.h"
#include "platform/engine/MeasureBox.h"
#include "platform/print/Printing.h"
#include "platform/run/RunOutcome.h"

namespace orv {

class JobFile;
class StatementReport;

class Launcher : public QObject {
    Q_OBJECT
public:
    // `args`: the program's arguments after its name, byte for byte (job
    // file, SEPOPT, QUALOPT); the launcher alone reads them. The report
    // prints through `printSystem`, which outlives the launcher.
    explicit Launcher(std::vector<std::string> args, PrintSystem& printSystem = CupsPrintSystem());
    ~Launcher() override;

    // What every statement run needs whatever its job, done while the start
    // timer waits (call it before the message loop runs): the report with its
    // pictures and fonts, the measuring box's fonts, and the default printer,
    // the one lookup of it. The job run then uses them; a statement job run
    // without this warms up first.
    void WarmUp();

    // The job run, which the start timer begins once the message loop runs;
    // calling it first runs the job at once and the timer then does nothing.
    void RunNow();
    // Deletes the file named exactly by argument 1 (the path as given) if it
    // is still the job file that was read (see JobFile::DeleteName).
    // Returns nothing when it is gone, otherwise why it stays.
    std::optional<std::string> DeleteJobFile();
    // A signal came while the message loop turned: outside the job run the
    // program ends at once, keeping the job file; a job run in progress
    // stops by itself.
    void Interrupt(int signal);
    // Ends the message loop with the job's exit status; it runs the deletion
    // once more (after a finished job it finds nothing to delete).
    void Close();

    // 0: the job did what it asked; 1: a failure was reported; 2: nothing was
    // printed because no printer is installed.
    int ExitStatus() const { return exitStatus_; }
    const std::string& Separator() const { return separator_; }
    const std::string& Qualifier() const { return qualifier_; }

signals:
    // The program should end with this exit status: the run is over, or a
    // failure was reported (the job file then stays).
    void finished(int status);

private:
    RunOutcome RunJob();
    // Argument `number` (1: the job file) as given; "" when missing.
    std::string Argument(size_t number) const;
    // How the run ended, shown and turned into the exit status.
    void Finish(const RunOutcome& outcome);

    std::vector<std::string> args_;
    // The job's line store; the job run takes it over for a statement job.
    std::unique_ptr<LineStore> jobLines_;
    // The measuring box of line fitting, lent to the report; its font and
    // width are all that matter.
    std::unique_ptr<MeasureBox> measureBox_;
    PrintSystem& printSystem_;
    // Starts the job run once, when the message loop first turns.
    QTimer* startTimer_ = nullptr;
    // The job file read, open and locked until the run has ended.
    std::unique_ptr<JobFile> jobFile_;
    // What the run did, for the line that says the job file could not be deleted.
    std::string did_ = "nothing to print";
    std::string separator_;
    std::string qualifier_;
    int exitStatus_ = 0;
    // Made by WarmUp.
    bool warm_ = false;
    std::unique_ptr<StatementReport> report_;
    DefaultPrinter printer_;
    bool running_ = false;
};

} // namespace orv
