// The job run from command line to exit, and when the report prepares and
// releases its data, checked in-process with a print system that keeps jobs
// in memory.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

#include "launcher/Launcher.h"
#include "platform/system/Application.h"
#include "platform/data/Bytes.h"
#include "platform/data/LineStore.h"
#include "platform/system/PreviewWindow.h"
#include "platform/system/ReportRuns.h"
#include "report/StatementReport.h"
#include "support/FakePrinter.h"

using namespace orv;
using orv::test::FakePrintSystem;

namespace {

const char* kCustomer =
    "\"1\",\"2\",\"3\",\"4\",\"addr\",\"6\",\"name\",\"8\",\"9\",\"acct\",\"agency\",\"12\",\"13\",\"14\",\"phone\","
    "\"16\",\"mail\",\"18\"";

std::string StatementJob(const std::string& output = "0")
{
    return "1\r\n" + output + "\r\n2026-01-01\r\n2026-06-30\r\n" + kCustomer +
           "\r\n\"2\",\"000001\",\"Fund\",\"4\",\"cash\",\"100\"\r\n\"3\",\"2026-01-02\"\r\n";
}

class JobRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return path;
    }

    // Runs the launcher's job run on the given arguments, as its timer would.
    int Run(const std::vector<std::string>& args)
    {
        Application::SetTitle("Orvane");
        Launcher launcher(args, printer);
        if (warm)
            launcher.WarmUp();
        launcher.RunNow();
        separator = launcher.Separator();
        qualifier = launcher.Qualifier();
        return launcher.ExitStatus();
    }

    static bool Exists(const std::string& path) { return QFile::exists(QString::fromStdString(path)); }

    QTemporaryDir dir;
    FakePrintSystem printer;
    bool warm = false; // the program's warm-up before the timer's tick
    std::string separator, qualifier;
};

TEST_F(JobRun, SeparatorAndQualifierComeFromTheirBytePositions)
{
    struct Case {
        std::vector<std::string> options;
        std::string separator, qualifier;
    };
    const std::string fifteen(15, 'x');
    const std::string fourteen(14, 'x');
    const Case cases[] = {
        {{}, ",", "\""},
        {{fifteen, fourteen}, ",", "\""},                  // too short: defaults
        {{fifteen + "|", fourteen + "'"}, "|", "'"},       // 16th and 15th bytes
        {{fifteen + "|abc", fourteen + "'abc"}, "|", "'"}, // later bytes are not looked at
        {{fifteen + " ", fourteen + " "}, ",", "\""},      // a blank counts as absent
        {{fifteen + "\t", fourteen + "@"}, ",", "\""},     // "@" means the double quote
        {{"abcdefghijklmno;", "abcdefghijklmn~"}, ";", "~"},
    };
    for (const Case& c : cases) {
        const std::string job = Write("kind2.txt", "2\r\n");
        std::vector<std::string> args = {job};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(Run(args), 0);
        EXPECT_EQ(separator, c.separator);
        EXPECT_EQ(qualifier, c.qualifier);
    }
}

TEST_F(JobRun, JobKindDecidesWhetherAnythingPrints)
{
    struct Case {
        std::string content;
        bool prints;
    };
    const Case cases[] = {
        {StatementJob(), true},
        {" 1 \r\n0\r\n", true}, // trimmed
        {"01\r\n0\r\n", false},
        {"2\r\n0\r\n", false},
        {"", false}, // an empty job file is not an error
        {"\xEF\xBB\xBF"
         "1\r\n0\r\n",
         false}, // a byte-order mark is not skipped
    };
    for (const Case& c : cases) {
        printer.jobs.clear();
        const std::string job = Write("job.txt", c.content);
        EXPECT_EQ(Run({job}), 0) << c.content;
        EXPECT_EQ(printer.jobs.size(), c.prints ? 1u : 0u) << c.content;
        EXPECT_FALSE(Exists(job)) << "the job file is deleted after the job";
    }
}

TEST_F(JobRun, FailuresKeepTheJobFileAndEndWithStatusOne)
{
    // A missing job file.
    const std::string missing = dir.filePath("missing.txt").toStdString();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({missing}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Orvane: Cannot open file " + missing + ".\n");

    // No argument at all: the message names an empty path.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Orvane: Cannot open file \n");

    // A record with more fields than a table has columns fails the statement.
    std::string fields = "\"3\"";
    for (int i = 2; i <= 41; ++i)
        fields += ",\"v" + std::to_string(i) + "\"";
    const std::string job = Write("wide.txt", "1\r\n0\r\na\r\nb\r\n" + fields + "\r\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({job}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Orvane: mdtTemp3: Field 'c_col41' not found.\n");
    EXPECT_TRUE(Exists(job));
    EXPECT_TRUE(printer.jobs.empty());
    EXPECT_EQ(printer.log, std::vector<std::string>{}) << "no job is started for a failed preparation";

    // A refused print job is a failure too.
    printer.refuse = true;
    const std::string refused = Write("refused.txt", StatementJob());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({refused}), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
    EXPECT_TRUE(Exists(refused));
}

TEST_F(JobRun, NoPrinterPrintsNothingDeletesTheJobAndSaysSo)
{
    printer.printer.clear();
    const std::string job = Write("job.txt", StatementJob());
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({job}), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Orvane: Nothing was printed: no printer is installed.\n");
    EXPECT_FALSE(Exists(job));
    EXPECT_TRUE(printer.log.empty());
}

// The warm-up before the first tick makes the report and looks the default
// printer up; the job run then ends exactly as it does without it, and the
// printer is looked up once either way (never for a job that prints nothing).
TEST_F(JobRun, WarmUpChangesNoOutcome)
{
    struct Case {
        const char* name;
        std::string content;
        std::string printer, unreachable;
        int status;
        size_t jobs;
        std::string stderrText;
        bool jobFileStays;
    };
    const std::string down = "Cannot reach the print server /nowhere";
    const Case cases[] = {
        {"statement", StatementJob(), "fake", "", 0, 1, "", false},
        {"other kind", "2\r\n0\r\n", "fake", "", 0, 0, "", false},
        {"no printer", StatementJob(), "", "", 2, 0, "Orvane: Nothing was printed: no printer is installed.\n", false},
        {"server down", StatementJob(), "fake", down, 1, 0, "Orvane: " + down + ".\n", true},
        {"server down, nothing to print", "2\r\n0\r\n", "fake", down, 0, 0, "", false},
    };
    for (const Case& c : cases) {
        for (const bool warmed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (warmed ? ", warmed up" : ", cold"));
            printer = FakePrintSystem();
            printer.printer = c.printer;
            printer.unreachable = c.unreachable;
            warm = warmed;
            const std::string job = Write("job.txt", c.content);
            testing::internal::CaptureStderr();
            EXPECT_EQ(Run({job}), c.status);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderrText);
            EXPECT_EQ(printer.jobs.size(), c.jobs);
            EXPECT_EQ(Exists(job), c.jobFileStays);
            const bool looksUp = warmed || c.content == StatementJob();
            EXPECT_EQ(printer.lookups, looksUp ? 1 : 0);
        }
    }
}

TEST_F(JobRun, DeletionUsesTheUntrimmedPath)
{
    // Loaded through the trimmed path, deleted by the name as given: the
    // file named with the spaces does not exist, so the job file stays.
    const std::string job = Write("spaced.txt", "2\r\n");
    EXPECT_EQ(Run({"  " + job + " "}), 0);
    EXPECT_TRUE(Exists(job));

    // A directory is not a job file: it cannot be loaded and is never deleted.
    const std::string folder = dir.filePath("folder").toStdString();
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({folder}), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());

    Launcher launcher({folder});
    launcher.Close();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
}

TEST(FailureText, FullStopAddedAfterLettersDigitsAndChinese)
{
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"Cannot open file a.txt", "Cannot open file a.txt."},
        {"Failed 2", "Failed 2."},
        {"Ends with a stop.", "Ends with a stop."},
        {"Ends with a space ", "Ends with a space "},
        {"(parenthesis)", "(parenthesis)"},
        {"Cannot open file ", "Cannot open file "},
        {ToGbk(QString::fromUtf8("打印失败")), ToGbk(QString::fromUtf8("打印失败")) + "."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Application::MessageFor(c.text), c.shown) << c.text;
}

// The window has the statement whole: its print command is ready.
bool Whole(const PreviewWindow& window)
{
    for (const QAction* action : window.findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("Print"))
            return action->isEnabled();
    }
    return false;
}

// Calls `act` once the preview window shows its generated pages, all of them.
void WhenPreviewShows(std::function<void(PreviewWindow*)> act)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<PreviewWindow*>(w);
            if (window && window->PageCount() > 0 && Whole(*window)) {
                poll->stop();
                poll->deleteLater();
                act(window);
                return;
            }
        }
    });
    poll->start(10);
}

// The report run's events in order, as the report's handlers see them.
// The rows a sub-detail band of the report is bound to.
const orv::RowSource* Rows(const StatementReport& report, const char* band)
{
    return static_cast<const orv::DetailBand*>(report.BandNamed(band))->Rows();
}

// The statement report, logging its preparation and release where the
// print system logs its job's steps.
class LoggedReport : public StatementReport {
public:
    explicit LoggedReport(std::vector<std::string>& log) : log_(log) {}
    bool BeforePrint() override
    {
        log_.push_back("prepare");
        return StatementReport::BeforePrint();
    }
    void AfterPrint() override
    {
        log_.push_back("release");
        StatementReport::AfterPrint();
        EXPECT_EQ(Rows(*this, "holdingRows"), nullptr);
        EXPECT_EQ(Rows(*this, "transactionRows"), nullptr);
    }

private:
    std::vector<std::string>& log_;
};

class ReportEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        lines.SetText(StatementJob());
        report.SetJob(JobOf(lines, {}));
    }

    FakePrintSystem printer;
    LineStore lines;
    LoggedReport report{printer.log};
};

TEST_F(ReportEvents, PrintPreparesOnceAndReleasesAfterTheJobEnds)
{
    EXPECT_EQ(Print(report, printer, LookUpDefaultPrinter(printer)).kind, orv::RunOutcome::Done);
    EXPECT_EQ(printer.log, (std::vector<std::string>{"prepare", "start", "finish", "release"}));
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_TRUE(printer.jobs[0].startsWith("%PDF"));
}

TEST_F(ReportEvents, NoPrinterMeansNoPreparationAndNoRelease)
{
    printer.printer.clear();
    EXPECT_EQ(Print(report, printer, LookUpDefaultPrinter(printer)).kind, orv::RunOutcome::NoPrinter);
    EXPECT_TRUE(printer.log.empty());
}

TEST_F(ReportEvents, PreviewPrintCommandRunsCompleteNewGenerations)
{
    // While the preview shows, give its print command twice, then close it.
    std::vector<std::vector<std::string>> seenPages;
    WhenPreviewShows([&](PreviewWindow* window) {
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Print Preview"));
        EXPECT_EQ(window->PageCount(), 1);
        EXPECT_NE(Rows(report, "holdingRows"), nullptr) << "preview keeps its records: closing fires no release";
        window->PrintCommand();
        window->PrintCommand();
        window->close();
    });
    Preview(report, printer, LookUpDefaultPrinter(printer), QDir::currentPath());
    EXPECT_EQ(printer.log, (std::vector<std::string>{"prepare", "prepare", "start", "finish", "release", "prepare",
                                                     "start", "finish", "release"}));
    ASSERT_EQ(printer.jobs.size(), 2u);
    // The same statement twice: the documents differ at most in their
    // creation and modification times (in the information and the XMP
    // metadata; Qt 6.8 writes /ModDate too) and in the file identifier every
    // PDF/A file gets.
    auto withoutDates = [](const QByteArray& pdf) {
        static const QRegularExpression stamps(
            QStringLiteral(R"(/(Creation|Mod)Date \([^)]*\)|xmp:(Create|Modify|Metadata)Date="[^"]*"|/ID \[[^\]]*\])"));
        return QString::fromLatin1(pdf).remove(stamps).toLatin1();
    };
    EXPECT_EQ(withoutDates(printer.jobs[0]), withoutDates(printer.jobs[1]));
}

TEST_F(ReportEvents, AFailedPrintFromThePreviewKeepsTheWindowOpen)
{
    int windowsAfterFailure = -1;
    WhenPreviewShows([&](PreviewWindow* window) {
        printer.refuse = true;
        testing::internal::CaptureStderr();
        window->PrintCommand();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("refused the job"), std::string::npos) << err;
        windowsAfterFailure = window->isVisible() ? 1 : 0;
        printer.refuse = false;
        window->PrintCommand();
        window->close();
    });
    Preview(report, printer, LookUpDefaultPrinter(printer), QDir::currentPath());
    EXPECT_EQ(windowsAfterFailure, 1);
    EXPECT_EQ(printer.jobs.size(), 1u);
}

} // namespace
