// The hidden launcher window: it owns the job's line store, the measuring box
// and the one-shot timer whose first tick runs the job.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Memo.h"
#include "platform/engine/WrapMemo.h"
#include "platform/print/Printing.h"
#include "platform/print/RunOutcome.h"

namespace orv {

class TfrmBillPrintJJJYDZD;

class TfrmOrvane : public QObject {
    Q_OBJECT
public:
    // `args`: the program's arguments after its name, byte for byte (job
    // file, SEPOPT, QUALOPT); the launcher alone reads them.
    explicit TfrmOrvane(std::vector<std::string> args);
    ~TfrmOrvane() override;

    // The job's line store; the job run takes it over for a statement job.
    std::unique_ptr<TMemo> MemoContent;
    // The measuring box of line fitting, lent to the report; its font and width are all that matter.
    std::unique_ptr<TWrapMemo> MemoText;
    QTimer* tmrAutoPrint = nullptr;
    // Where the report prints: CUPS unless set otherwise (tests).
    TPrintSystem* PrintSystem;

    // What every statement run needs whatever its job, done while the start
    // timer waits (call it before the message loop runs): the report with its
    // pictures and fonts, the measuring box's fonts, and the default printer,
    // the one lookup of it. The job run then uses them; a statement job run
    // without this warms up first.
    void WarmUp();

    // The job run (the timer's first tick).
    void tmrAutoPrintTimer(QObject* sender);
    // Deletes the file named exactly by argument 1 (the path as given) if it
    // exists; the outcome is ignored.
    void DeleteJobFile();
    void FormCloseQuery(QObject* sender, bool& canClose);
    // A signal came while the message loop turned: outside the job run the
    // program ends at once, keeping the job file; a job run in progress
    // stops by itself.
    void Interrupt(int signal);
    // Closes the window, which ends the message loop with the job's exit status.
    void Close();

    // 0: the job did what it asked; 1: a failure was reported; 2: nothing was
    // printed because no printer is installed.
    int ExitStatus() const { return FExitStatus; }
    const std::string& Separator() const { return FSeparator; }
    const std::string& Qualifier() const { return FQualifier; }

signals:
    // The program should end with this exit status: the window closed, or a
    // failure was reported (the window then stays and the job file too).
    void finished(int status);

private:
    TRunOutcome RunJob();
    // Argument `number` (1: the job file) as given; "" when missing.
    std::string Argument(size_t number) const;
    // How the run ended, shown and turned into the exit status.
    void Finish(const TRunOutcome& outcome);

    std::vector<std::string> FArgs;
    std::string FSeparator;
    std::string FQualifier;
    int FExitStatus = 0;
    // Made by WarmUp.
    bool FWarm = false;
    std::unique_ptr<TfrmBillPrintJJJYDZD> FReport;
    TDefaultPrinter FPrinter;
    bool FRunning = false;
};

} // namespace orv
