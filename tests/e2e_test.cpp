// The program as a user runs it: a separate process, a job file, and a real
// (private) CUPS scheduler that captures what gets printed.
#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <cmath>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/data/Bytes.h"
#include "platform/engine/Fonts.h"
#include "support/E2e.h"

namespace {

using namespace orv::e2e;

constexpr int kRunTimeoutMs = 120000;
constexpr int kPrintTimeoutMs = 60000;

constexpr double kA4Width = 595.276;
constexpr double kA4Height = 841.89;

// A customer record: 18 qualified fields joined by the default separator.
std::string CustomerRecord()
{
    return CustomerLine({{CustomerField::Address, Gbk("北京市西城区金融大街1号")},
                         {CustomerField::Name, Gbk("张三")},
                         {CustomerField::FundAccount, "880012345678"},
                         {CustomerField::Agency, Gbk("某某银行")},
                         {CustomerField::Phone, "010-12345678"},
                         {CustomerField::Email, "zhangsan@example.com"}});
}

// A job file: job kind, output ("1" preview, else print), the period, the
// customer record.
std::string JobFile(const std::string& kind, const std::string& output)
{
    return kind + "\r\n" + output + "\r\n20240101\r\n20241231\r\n" + CustomerRecord() + "\r\n";
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// True while the process runs (a zombie has ended).
bool ProcessRunning(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (stat.empty() || close == std::string::npos || close + 2 >= stat.size())
        return false;
    const char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

// A small PDF of the given number of A4 pages, each showing its number.
std::string MakePdf(int pages, const std::string& name)
{
    const std::string path = MakeTempDir() + "/" + name;
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            writer.newPage();
        painter.drawText(QPointF(72, 72), QStringLiteral("%1 page %2").arg(QString::fromStdString(name)).arg(page));
    }
    painter.end();
    return path;
}

// ---------------------------------------------------------------------------
// The harness itself

TEST(RunProgram, ReportsStatusOutputAndEnvironment)
{
    struct Case {
        const char* name;
        std::string script;
        EnvList env;
        int timeoutMs;
        int exitCode;
        std::string out;
        std::string err;
    };
    // The test program always has QT_QPA_PLATFORM set (the test entry sets it).
    const std::vector<Case> cases = {
        {"status and both streams", "echo out; echo err >&2; exit 3", {}, 10000, 3, "out\n", "err\n"},
        {"display settings removed", "printf %s \"${QT_QPA_PLATFORM-unset}\"", {}, 10000, 0, "unset", ""},
        {"given settings kept",
         "printf %s \"$QT_QPA_PLATFORM $CUPS_SERVER\"",
         {{"QT_QPA_PLATFORM", "xcb"}, {"CUPS_SERVER", "/x/cups.sock"}},
         10000,
         0,
         "xcb /x/cups.sock",
         ""},
        {"killed by a signal", "kill -TERM $$", {}, 10000, 128 + SIGTERM, "", ""},
        {"out of time", "echo before; exec sleep 30", {}, 500, -1, "before\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunProgram("/bin/sh", {"-c", c.script}, c.env, c.timeoutMs);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(PrivateCups, CapturesAJobUnchanged)
{
    const std::string first = MakePdf(1, "first.pdf");
    const std::string second = MakePdf(3, "second.pdf");
    std::string dir;
    pid_t scheduler = 0;
    {
        PrivateCups cups;
        ASSERT_TRUE(cups.Started()) << cups.StartLog();
        dir = cups.Dir();
        scheduler = std::stoi(ReadFile(dir + "/cupsd.pid"));
        EXPECT_TRUE(ProcessRunning(scheduler));

        // No destination named: both go to the default queue.
        for (const auto& pdf : {first, second}) {
            const RunResult lp = cups.Tool("lp", {pdf});
            ASSERT_EQ(lp.exitCode, 0) << lp.err;
        }
        const std::string newest = cups.WaitForPdf(2, kPrintTimeoutMs);
        ASSERT_FALSE(newest.empty()) << cups.ErrorLog();
        ASSERT_TRUE(cups.WaitUntilIdle(kPrintTimeoutMs)) << cups.ErrorLog();

        const auto pdfs = cups.CapturedPdfs();
        ASSERT_EQ(pdfs, (std::vector<std::string>{cups.JobsDir() + "/job-1.pdf", cups.JobsDir() + "/job-2.pdf"}));
        EXPECT_EQ(newest, pdfs[1]);
        EXPECT_EQ(ReadFile(pdfs[0]), ReadFile(first));
        EXPECT_EQ(ReadFile(pdfs[1]), ReadFile(second));
        EXPECT_EQ(cups.JobIds(), (std::vector<int>{1, 2}));
        EXPECT_TRUE(cups.JobIds(false).empty());
        // Half-written documents never show under a job name: the folder
        // holds each job's document, title and options, nothing else.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(cups.JobsDir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"job-1.options", "job-1.pdf", "job-1.title", "job-2.options",
                                                   "job-2.pdf", "job-2.title"}));
    }
    EXPECT_FALSE(ProcessRunning(scheduler));
    EXPECT_FALSE(FileExists(dir));
}

TEST(PdfReaders, ReadBackAKnownDocument)
{
    const std::string path = MakeTempDir() + "/known.pdf";
    const QString latin = QStringLiteral("Orvane&<Test>");
    const QString chinese = QString::fromUtf8("对账单");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    {
        QPdfWriter writer(QString::fromStdString(path));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setResolution(72); // painter units are points
        QPainter painter(&writer);
        QFont font(orv::kSansFamily);
        font.setPixelSize(20);
        painter.setFont(font);
        painter.drawText(QPointF(100, 200), latin);
        painter.drawImage(QPointF(300, 300), picture);
        writer.newPage();
        QFont song(orv::kSongFamily);
        song.setPixelSize(20);
        painter.setFont(song);
        painter.drawText(QPointF(50, 400), chinese);
        painter.drawImage(QPointF(300, 300), picture);
        painter.end();
    }

    EXPECT_EQ(PdfPages(path), 2);
    const auto sizes = PdfPageSizes(path);
    ASSERT_EQ(sizes.size(), 2u);
    for (const auto& size : sizes) {
        EXPECT_NEAR(size.width, kA4Width, 1);
        EXPECT_NEAR(size.height, kA4Height, 1);
        EXPECT_EQ(size.rotation, 0);
    }

    const auto words = PdfWords(path);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].page, 0);
    EXPECT_EQ(words[0].text, latin.toStdString());
    EXPECT_NEAR(words[0].xMin, 100, 3);
    EXPECT_LT(words[0].yMin, 200); // the baseline lies inside the box
    EXPECT_GT(words[0].yMax, 200);
    EXPECT_GT(words[0].xMax, words[0].xMin + 50);
    EXPECT_EQ(words[1].page, 1);
    EXPECT_EQ(words[1].text, chinese.toStdString());
    EXPECT_NEAR(words[1].xMin, 50, 3);
    EXPECT_LT(words[1].yMin, 400);
    EXPECT_GT(words[1].yMax, 400);

    const std::string page1 = PdfText(path, 1);
    const std::string page2 = PdfText(path, 2);
    EXPECT_NE(page1.find(latin.toStdString()), std::string::npos) << page1;
    EXPECT_EQ(page1.find(chinese.toStdString()), std::string::npos) << page1;
    EXPECT_NE(page2.find(chinese.toStdString()), std::string::npos) << page2;
    EXPECT_NE(PdfText(path).find(chinese.toStdString()), std::string::npos);

    // One stored picture, shown on both pages.
    const auto images = PdfImages(path);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].page, 1);
    EXPECT_EQ(images[1].page, 2);
    for (const auto& image : images) {
        EXPECT_EQ(image.type, "image");
        EXPECT_EQ(image.width, 40);
        EXPECT_EQ(image.height, 30);
    }
    EXPECT_GT(images[0].object, 0);
    EXPECT_EQ(images[0].object, images[1].object);
}

// ---------------------------------------------------------------------------
// The program, with a printer installed

class WithPrinter : public PrintServerSuite<true> {
protected:
    // Runs the program against the private scheduler and checks that it
    // submitted no job at all.
    RunResult RunExpectingNoPrint(const std::vector<std::string>& args)
    {
        const size_t jobsBefore = cups_->JobIds().size();
        const size_t pdfsBefore = cups_->CapturedPdfs().size();
        RunResult run = RunOrvane(args, cups_->Env(), kRunTimeoutMs);
        EXPECT_EQ(cups_->JobIds().size(), jobsBefore) << "a job was submitted";
        EXPECT_EQ(cups_->CapturedPdfs().size(), pdfsBefore);
        return run;
    }
};

TEST_F(WithPrinter, StatementJobPrintsOneA4DocumentAndDeletesTheJobFile)
{
    const size_t jobsBefore = cups_->JobIds().size();
    const size_t pdfsBefore = cups_->CapturedPdfs().size();
    const std::string job = WriteTempFile(JobFile("1", "0"));
    ASSERT_FALSE(job.empty());

    const RunResult run = RunOrvane({job}, cups_->Env(), kRunTimeoutMs);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(FileExists(job));

    ASSERT_FALSE(cups_->WaitForPdf(static_cast<int>(pdfsBefore) + 1, kPrintTimeoutMs).empty()) << cups_->ErrorLog();
    ASSERT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << cups_->ErrorLog();
    EXPECT_EQ(cups_->JobIds().size(), jobsBefore + 1);
    const auto pdfs = cups_->CapturedPdfs();
    ASSERT_GT(pdfs.size(), pdfsBefore);
    EXPECT_EQ(pdfs.size(), pdfsBefore + 1);

    for (size_t i = pdfsBefore; i < pdfs.size(); ++i) {
        const auto sizes = PdfPageSizes(pdfs[i]);
        ASSERT_FALSE(sizes.empty()) << pdfs[i] << " is not a readable PDF";
        std::string notA4;
        for (size_t page = 0; page < sizes.size(); ++page) {
            const auto& size = sizes[page];
            if (std::abs(size.width - kA4Width) > 1 || std::abs(size.height - kA4Height) > 1 || size.rotation != 0)
                notA4 += "page " + std::to_string(page + 1) + ": " + std::to_string(size.width) + " x " +
                         std::to_string(size.height) + " pt, rotated " + std::to_string(size.rotation) + "\n";
        }
        EXPECT_EQ(notA4, "") << pdfs[i] << " has pages that are not A4 portrait";
    }
}

TEST_F(WithPrinter, UnopenableJobFileFailsWithOneLineAndPrintsNothing)
{
    const std::string folder = MakeTempDir();
    ASSERT_FALSE(folder.empty());
    const std::string missing = folder + "/missing.job";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string expected; // the whole stderr line; "" checks the start only
    };
    // The message names the path and gets a full stop after its last letter.
    const std::vector<Case> cases = {
        {"missing file", {missing}, "Orvane: Cannot open file " + missing + "."},
        {"a folder", {folder}, "Orvane: Cannot open file " + folder + "."},
        {"no argument", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = RunExpectingNoPrint(c.args);
        EXPECT_EQ(run.exitCode, 1);
        const auto lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        if (c.expected.empty())
            EXPECT_TRUE(StartsWith(lines[0], "Orvane: Cannot open file")) << lines[0];
        else
            EXPECT_EQ(lines[0], c.expected);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(WithPrinter, OtherJobKindsPrintNothingAndDeleteTheJobFile)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"kind 2", JobFile("2", "0")},
        {"kind 01", JobFile("01", "0")},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = WriteTempFile(c.bytes);
        ASSERT_FALSE(job.empty());
        const RunResult run = RunExpectingNoPrint({job});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(FileExists(job));
    }
}

TEST_F(WithPrinter, PreviewWithoutDisplayFailsAndKeepsTheJobFile)
{
    const std::string job = WriteTempFile(JobFile("1", "1"));
    ASSERT_FALSE(job.empty());
    const RunResult run = RunExpectingNoPrint({job});
    EXPECT_EQ(run.exitCode, 1);
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_TRUE(StartsWith(lines[0], "Orvane: ")) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("Orvane: ").size());
    EXPECT_TRUE(FileExists(job));
}

// ---------------------------------------------------------------------------
// The program, with no printer installed

class WithoutPrinter : public PrintServerSuite<false> {};

TEST_F(WithoutPrinter, SchedulerOffersNoDestination)
{
    const RunResult destinations = cups_->Tool("lpstat", {"-e"});
    EXPECT_EQ(destinations.exitCode, 0) << destinations.err;
    EXPECT_EQ(destinations.out, "");
    const RunResult lp = cups_->Tool("lp", {MakePdf(1, "refused.pdf")});
    EXPECT_NE(lp.exitCode, 0);
    EXPECT_TRUE(cups_->JobIds().empty());
}

TEST_F(WithoutPrinter, StatementJobPrintsNothingSaysSoAndDeletesTheJobFile)
{
    const std::string job = WriteTempFile(JobFile("1", "0"));
    ASSERT_FALSE(job.empty());
    const RunResult run = RunOrvane({job}, cups_->Env(), kRunTimeoutMs);
    EXPECT_EQ(run.exitCode, 2);
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_FALSE(orv::Trim(lines[0]).empty());
    EXPECT_FALSE(FileExists(job));
    EXPECT_TRUE(cups_->JobIds().empty());
    EXPECT_TRUE(cups_->CapturedPdfs().empty());
}

} // namespace
