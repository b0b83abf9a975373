#include "launcher/untOrvane.h"

#include <QCoreApplication>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Application.h"
#include "platform/Bytes.h"
#include "platform/Signals.h"
#include "report/untBillPrintJJJYDZD.h"

namespace orv {

TfrmOrvane* frmOrvane = nullptr;

namespace {

// The trimmed byte at 1-based position `pos` of `arg`; empty when the argument is shorter.
std::string OptionByte(const std::string& arg, size_t pos)
{
    if (arg.size() < pos)
        return {};
    return Trim(arg.substr(pos - 1, 1));
}

} // namespace

TfrmOrvane::TfrmOrvane()
    : MemoContent(std::make_unique<TMemo>("MemoContent")), MemoText(std::make_unique<TWrapMemo>("MemoText"))
{
    MemoContent->SetText("MemoContent");
    MemoText->SetWidth(232);
    tmrAutoPrint = new QTimer(this);
    tmrAutoPrint->setInterval(100);
    connect(tmrAutoPrint, &QTimer::timeout, this, [this] { tmrAutoPrintTimer(tmrAutoPrint); });
    tmrAutoPrint->start();
}

TfrmOrvane::~TfrmOrvane()
{
    if (frmOrvane == this)
        frmOrvane = nullptr;
}

void TfrmOrvane::tmrAutoPrintTimer(QObject* /*sender*/)
{
    tmrAutoPrint->stop();
    // Failures end here, at the edge of the job run: the default handler shows
    // the text, and the program ends with status 1, leaving the job file.
    FRunning = true;
    try {
        RunJob();
        FRunning = false;
        return;
    } catch (const TInterrupted&) {
        // Not a failure to show: the job file stays and the program ends by the signal.
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    } catch (...) {
        TApplication::ShowMessage("Unknown failure");
    }
    FRunning = false;
    FExitStatus = 1;
    emit finished(FExitStatus);
}

void TfrmOrvane::RunJob()
{
    MemoContent->LoadFromFile(Trim(TApplication::ParamStr(1)));
    FSeparator = OptionByte(TApplication::ParamStr(2), 16);
    FQualifier = OptionByte(TApplication::ParamStr(3), 15);
    if (FSeparator.empty())
        FSeparator = ",";
    if (FQualifier.empty() || FQualifier == "@")
        FQualifier = "\"";

    bool noPrinter = false;
    if (Trim(MemoContent->Line(0)) == "1") {
        // The report and the line store are released whatever happens once the report exists.
        std::unique_ptr<TMemo> lines;
        auto report = std::make_unique<TfrmBillPrintJJJYDZD>(QCoreApplication::instance());
        report->SetJob(*MemoContent, FSeparator, FQualifier);
        lines = std::move(MemoContent);  // the window no longer holds it
        if (Trim(lines->Line(1)) == "1")
            report->Preview();
        else
            report->Print();
        noPrinter = report->NoPrinter();
        report.reset();
        lines.reset();
    }

    DeleteJobFile();
    if (noPrinter) {
        // Say so rather than report success: nothing went to paper.
        std::fprintf(stderr, "%s: Nothing was printed: no printer is installed.\n", TApplication::Title().c_str());
        std::fflush(stderr);
        FExitStatus = 2;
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
