// Print jobs and PDFs as the print system, operators and archives meet them:
// every job carries its queue's defaults (lpoptions) as lp sends them, with
// the Printer Setup's choices on top; the job and its PDF are called after
// the statement; every PDF, printed or saved, is valid PDF/A-1b. The jobs are
// read back as the print server holds them (ipptool) and as its backend got
// them; the PDFs are checked by PDFBox's preflight and qpdf.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCheckBox>
#include <QPrintDialog>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QPainter>
#include <QPdfWriter>
#include <qpdf/QPDF.hh>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/data/LineStore.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/pdf/PdfMetadata.h"
#include "platform/system/PreviewWindow.h"
#include "platform/print/PrintOptions.h"
#include "platform/print/Printing.h"
#include "platform/run/Stop.h"
#include "platform/system/ReportRuns.h"
#include "report/StatementReport.h"
#include "support/E2e.h"
#include "support/PreviewPages.h"
#include "support/PdfChecks.h"
#include "support/StatementJobs.h"

using namespace orv;
using namespace orv::e2e;

namespace {

constexpr int kPrintTimeoutMs = 60000;
constexpr int kToolTimeoutMs = 120000; // the Java preflight starts slowly on a loaded machine

// ---------------------------------------------------------------------------
// Reading jobs and PDFs back

std::map<std::string, std::string> JobAttributes(const PrivateCups& cups, int job) { return cups.JobAttributes(job); }

// One field of pdfinfo's report ("Title", "Subject", ...).
std::string PdfInfoField(const std::string& path, const std::string& field)
{
    const RunResult run = RunProgram("pdfinfo", {path}, {}, kToolTimeoutMs);
    for (const auto& line : Lines(run.out)) {
        if (line.rfind(field + ":", 0) == 0) {
            const auto value = line.find_first_not_of(' ', field.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return "(no " + field + ")";
}

// ---------------------------------------------------------------------------
// The options a job gets

TEST(PrintOptions, AreTheQueueDefaultsWithTheChoicesOnTop)
{
    using Options = std::vector<std::pair<std::string, std::string>>;
    const Options defaults = {
        {"copies", "1"},     {"sides", "two-sided-long-edge"}, {"Duplex", "DuplexNoTumble"}, {"job-priority", "30"},
        {"Collate", "True"}, {"media", "iso_a5_148x210mm"}};
    const PrintSettings nothing;
    PrintSettings copies;
    copies.copies = 3;
    copies.collate = false;
    PrintSettings oneSided;
    oneSided.sides = Sides::OneSided;
    PrintSettings shortEdge;
    shortEdge.sides = Sides::TwoSidedShortEdge;
    PrintSettings printerOnly;
    printerOnly.printer = "other";
    printerOnly.fromPage = 2;
    printerOnly.toPage = 3;

    struct Case {
        const char* name;
        PrintSettings settings;
        Options options;
    };
    // Here the paper among the defaults is the user's own.
    const std::vector<Case> cases = {
        {"nothing chosen: the defaults as they are", nothing, defaults},
        {"the printer and pages are no options", printerOnly, defaults},
        {"copies and collation replace theirs, whatever the case of their names",
         copies,
         {{"sides", "two-sided-long-edge"},
          {"Duplex", "DuplexNoTumble"},
          {"job-priority", "30"},
          {"media", "iso_a5_148x210mm"},
          {"copies", "3"},
          {"multiple-document-handling", "separate-documents-uncollated-copies"},
          {"collate", "false"}}},
        {"one side replaces both names of the default duplex",
         oneSided,
         {{"copies", "1"},
          {"job-priority", "30"},
          {"Collate", "True"},
          {"media", "iso_a5_148x210mm"},
          {"sides", "one-sided"}}},
        {"short edge",
         shortEdge,
         {{"copies", "1"},
          {"job-priority", "30"},
          {"Collate", "True"},
          {"media", "iso_a5_148x210mm"},
          {"sides", "two-sided-short-edge"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintOptions(defaults, c.settings, true), c.options);
    }
    EXPECT_EQ(PrintOptions({}, copies, true),
              (Options{{"copies", "3"},
                       {"multiple-document-handling", "separate-documents-uncollated-copies"},
                       {"collate", "false"}}));
}

// A paper the print server keeps for the queue (a Letter queue) gives way
// to the A4 the statement is made for, under every name a driver has for
// it; a paper the user named (lpoptions, an instance) goes as lp sends it.
TEST(PrintOptions, AskForA4UnlessTheUserNamedAPaper)
{
    using Options = std::vector<std::pair<std::string, std::string>>;
    const Options letterQueue = {{"copies", "1"},
                                 {"media", "na_letter_8.5x11in"},
                                 {"PageSize", "Letter"},
                                 {"pageregion", "Letter"},
                                 {"media-col", "{media-size={x-dimension=21590 y-dimension=27940}}"},
                                 {"media-type", "stationery"},
                                 {"media-source", "tray-1"}};
    const PrintSettings nothing;
    PrintSettings copies;
    copies.copies = 2;
    struct Case {
        const char* name;
        Options defaults;
        PrintSettings settings;
        bool userNamedPaper;
        Options options;
    };
    const std::vector<Case> cases = {
        {"a Letter queue: A4 instead, the tray and type as they are",
         letterQueue,
         nothing,
         false,
         {{"copies", "1"}, {"media-type", "stationery"}, {"media-source", "tray-1"}, {"media", "iso_a4_210x297mm"}}},
        {"no paper anywhere: A4", {}, copies, false, {{"media", "iso_a4_210x297mm"}, {"copies", "2"}}},
        {"the user's paper stays", letterQueue, nothing, true, letterQueue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrintOptions(c.defaults, c.settings, c.userNamedPaper), c.options);
    }

    struct Named {
        Options options;
        bool paper;
    };
    const std::vector<Named> named = {
        {{{"media", "iso_a5_148x210mm"}}, true},    {{{"MEDIA", "A5"}}, true},
        {{{"PageSize", "Letter"}}, true},           {{{"pageregion", "Legal"}}, true},
        {{{"media-col", "{media-size={}}"}}, true}, {{{"job-priority", "40"}, {"media", "A4"}}, true},
        {{{"media-source", "tray-2"}}, false},      {{{"media-type", "labels"}}, false},
        {{{"sides", "one-sided"}}, false},          {{}, false},
    };
    for (const auto& n : named)
        EXPECT_EQ(NamesPaper(n.options), n.paper) << (n.options.empty() ? "(none)" : n.options.back().first);
}

// ---------------------------------------------------------------------------
// Jobs through the private print server, with lpoptions files of their own:
// the system's (CUPS_SERVERROOT) turns on duplex and sets a priority, the
// user's (HOME) sets another priority and a paper size. As with lp, the
// user's file wins where both say something.

class PrintJobs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cups_ = new PrivateCups();
        const std::string dir = MakeTempDir();
        serverRoot_ = dir + "/etc";
        home_ = dir + "/home";
        std::filesystem::create_directories(serverRoot_);
        std::filesystem::create_directories(home_ + "/.cups");
        std::ofstream(serverRoot_ + "/lpoptions") << "Dest capture sides=two-sided-long-edge job-priority=30\n";
        std::ofstream(home_ + "/.cups/lpoptions") << "Dest capture job-priority=40 media=iso_a5_148x210mm\n";
        // This test program prints too (the report's own print runs).
        for (const auto& [name, value] : Env())
            qputenv(name.c_str(), QByteArray::fromStdString(value));
    }
    static void TearDownTestSuite()
    {
        delete cups_;
        cups_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(cups_->Started()) << cups_->StartLog(); }

    static EnvList Env()
    {
        EnvList env = cups_->Env();
        env.emplace_back("CUPS_SERVERROOT", serverRoot_);
        env.emplace_back("HOME", home_);
        return env;
    }
    // The newest job's id, once its document is captured.
    static int PrintedJob(size_t count, std::string& pdf)
    {
        pdf = cups_->WaitForPdf(int(count), kPrintTimeoutMs);
        const auto ids = cups_->JobIds();
        return pdf.empty() || ids.empty() ? 0 : ids.back();
    }

    // The print server's environment for a user whose ~/.cups/lpoptions
    // holds `user`, on a system whose lpoptions holds `system`.
    static void WithLpOptions(const std::string& user, const std::string& system, EnvList& env)
    {
        const std::string dir = MakeTempDir();
        ASSERT_FALSE(dir.empty());
        std::filesystem::create_directories(dir + "/home/.cups");
        std::filesystem::create_directories(dir + "/etc");
        std::ofstream(dir + "/home/.cups/lpoptions") << user;
        std::ofstream(dir + "/etc/lpoptions") << system;
        env = cups_->Env();
        env.emplace_back("HOME", dir + "/home");
        env.emplace_back("CUPS_SERVERROOT", dir + "/etc");
    }

    // A one-transaction statement printed by the program with `env`, then its
    // PDF printed again by lp with `lpEnv`: the two jobs, ours first, and
    // the path of our PDF as captured.
    static void PrintOursThenLps(const EnvList& env, const EnvList& lpEnv, int& ours, int& theirs, std::string& pdf)
    {
        const size_t before = cups_->CapturedPdfs().size();
        const std::string job = WriteTempFile(StatementJobFor("张三", 1));
        ASSERT_FALSE(job.empty());
        const RunResult run = RunOrvane({job}, env, kPrintTimeoutMs);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ours = PrintedJob(before + 1, pdf);
        ASSERT_GT(ours, 0) << cups_->ErrorLog();
        const RunResult lp = RunProgram("lp", {pdf}, lpEnv, kPrintTimeoutMs);
        ASSERT_EQ(lp.exitCode, 0) << lp.err;
        std::string lpPdf;
        theirs = PrintedJob(before + 2, lpPdf);
        ASSERT_GT(theirs, ours) << cups_->ErrorLog();
    }

    inline static PrivateCups* cups_ = nullptr;
    inline static std::string serverRoot_;
    inline static std::string home_;
};

TEST_F(PrintJobs, CarryTheQueueDefaultsAsLpSendsThemAndAreCalledAfterTheStatement)
{
    const size_t before = cups_->CapturedPdfs().size();
    const std::string job = WriteTempFile(StatementJobFor("张三", 5));
    ASSERT_FALSE(job.empty());
    const RunResult run = RunOrvane({job}, Env(), kPrintTimeoutMs);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string pdf;
    const int ours = PrintedJob(before + 1, pdf);
    ASSERT_GT(ours, 0) << cups_->ErrorLog();

    // The same document sent by lp, as an operator would.
    RunResult lp = RunProgram("lp", {pdf}, Env(), kPrintTimeoutMs);
    ASSERT_EQ(lp.exitCode, 0) << lp.err;
    std::string lpPdf;
    const int theirs = PrintedJob(before + 2, lpPdf);
    ASSERT_GT(theirs, ours) << cups_->ErrorLog();

    auto attributes = JobAttributes(*cups_, ours);
    const auto lpAttributes = JobAttributes(*cups_, theirs);
    EXPECT_EQ(attributes["sides"], "two-sided-long-edge");
    EXPECT_EQ(attributes["job-priority"], "40");
    EXPECT_EQ(attributes["media"], "iso_a5_148x210mm");
    for (const char* name : {"sides", "job-priority", "media", "copies", "finishings", "number-up", "print-color-mode",
                             "job-hold-until", "job-sheets", "multiple-document-handling"}) {
        EXPECT_EQ(attributes[name], lpAttributes.count(name) ? lpAttributes.at(name) : "") << name;
    }

    // Called after the statement: on the server, at the backend, in the PDF.
    const std::string name = "对账单_880012345678_20241231";
    EXPECT_EQ(attributes["job-name"], name);
    const std::string stem = pdf.substr(0, pdf.size() - 4);
    EXPECT_EQ(ReadFile(stem + ".title"), name);
    const std::string options = " " + ReadFile(stem + ".options") + " ";
    // (the priority is the scheduler's, not the printer's business)
    for (const char* option : {" sides=two-sided-long-edge ", " media=iso_a5_148x210mm "})
        EXPECT_NE(options.find(option), std::string::npos)
            << option << " is not among the backend's options" << options;
    EXPECT_EQ(PdfInfoField(pdf, "Title"), name);
    EXPECT_EQ(PdfInfoField(pdf, "Subject"), "基金对账单 20240101 至 20241231");
    EXPECT_EQ(PdfInfoField(pdf, "Creator"), std::string("Orvane ") + ORVANE_VERSION);
    EXPECT_TRUE(ValidPdfA1b(pdf));
}

// An lpoptions instance ("queue/instance") chosen as the default, in any of
// the places lp looks, sends its options over the queue's, as lp does; an
// empty LPDEST or PRINTER chooses nothing.
// Whatever title a job is given, the print system sends IPP at most 255
// octets of it, cut before a character that does not fit whole.
TEST_F(PrintJobs, TitleOfAnyLengthIsSentAsOneJobNameOfAtMost255Octets)
{
    QByteArray document;
    {
        QBuffer buffer(&document);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("title"));
    }
    std::string title = "a";
    std::string kept = "a";
    for (int i = 0; i < 100; ++i) {
        title += "张";
        if (i < 84)
            kept += "张";
    }
    const size_t before = cups_->CapturedPdfs().size();
    StopRequest stop;
    {
        const auto job = CupsPrintSystem().StartJob("capture", title, {}, stop);
        ASSERT_EQ(job->Device()->write(document), document.size());
        ASSERT_TRUE(job->Finish()) << stop.Outcome().text;
    }
    std::string pdf;
    const int job = PrintedJob(before + 1, pdf);
    ASSERT_GT(job, 0) << cups_->ErrorLog();
    EXPECT_EQ(kept.size(), 253u);
    EXPECT_EQ(JobAttributes(*cups_, job)["job-name"], kept);
    EXPECT_EQ(ReadFile(pdf.substr(0, pdf.size() - 4) + ".title"), kept);
}

TEST_F(PrintJobs, InstancesCarryTheirOptionsAsLpSendsThem)
{
    const std::string instance = "Dest capture/inst sides=two-sided-long-edge copies=2\n";
    const struct {
        const char* what;
        std::string user, system;
        EnvList env;
        const char* copies;
        const char* sides;
    } cases[] = {
        {"the user's Default", instance + "Default capture/inst\n", "", {}, "2", "two-sided-long-edge"},
        {"LPDEST", instance, "", {{"LPDEST", "capture/inst"}}, "2", "two-sided-long-edge"},
        {"PRINTER", instance, "", {{"PRINTER", "capture/inst"}}, "2", "two-sided-long-edge"},
        {"the system's Default", "", instance + "Default capture/inst\n", {}, "2", "two-sided-long-edge"},
        {"an empty LPDEST is unset",
         instance + "Default capture/inst\n",
         "",
         {{"LPDEST", ""}},
         "2",
         "two-sided-long-edge"},
        {"an empty PRINTER is unset: the server's default, the queue",
         instance,
         "",
         {{"PRINTER", ""}},
         "1",
         ""}, // the queue itself asks for no sides
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnvList env;
        ASSERT_NO_FATAL_FAILURE(WithLpOptions(c.user, c.system, env));
        // lp fails on an empty LPDEST or PRINTER: it is given them unset.
        EnvList lpEnv = env;
        for (const auto& variable : c.env) {
            env.push_back(variable);
            if (!variable.second.empty())
                lpEnv.push_back(variable);
        }

        int ours = 0, theirs = 0;
        std::string pdf;
        ASSERT_NO_FATAL_FAILURE(PrintOursThenLps(env, lpEnv, ours, theirs, pdf));

        auto attributes = JobAttributes(*cups_, ours);
        auto lpAttributes = JobAttributes(*cups_, theirs);
        EXPECT_EQ(attributes["copies"], c.copies);
        EXPECT_EQ(attributes["sides"], c.sides);
        for (const char* name : {"copies", "sides", "job-priority"})
            EXPECT_EQ(attributes[name], lpAttributes[name]) << name;
        // No paper named: the statement's own (PaperIsA4UnlessTheUserNamedOne).
        EXPECT_EQ(attributes["media"], "iso_a4_210x297mm");
    }
}

// On a queue whose default paper is Letter (a PostScript or PCL driver's),
// the job asks for A4, the paper the statement is made for; a paper the
// user's own options name (lpoptions, system or user, or an instance's)
// goes as lp sends it.
TEST_F(PrintJobs, PaperIsA4UnlessTheUserNamedOne)
{
    const RunResult letter =
        RunProgram("lpadmin", {"-p", "capture", "-o", "media-default=na_letter_8.5x11in"}, Env(), kPrintTimeoutMs);
    ASSERT_EQ(letter.exitCode, 0) << letter.err;
    // The queue's paper back to A4 however the test ends, for the tests after it.
    const struct A4Again {
        ~A4Again()
        {
            const RunResult a4 = RunProgram("lpadmin", {"-p", "capture", "-o", "media-default=iso_a4_210x297mm"}, Env(),
                                            kPrintTimeoutMs);
            EXPECT_EQ(a4.exitCode, 0) << a4.err;
        }
    } a4Again;
    const struct {
        const char* what;
        std::string user, system;
        const char* media; // nullptr: as lp sends it
    } cases[] = {
        {"no paper named: A4 over the queue's Letter", "", "", "iso_a4_210x297mm"},
        {"the user's media", "Dest capture media=iso_a5_148x210mm\n", "", "iso_a5_148x210mm"},
        {"the system's media", "", "Dest capture media=na_legal_8.5x14in\n", "na_legal_8.5x14in"},
        {"the user's PageSize", "Dest capture PageSize=A5\n", "", nullptr},
        {"an instance's media", "Dest capture/small media=iso_a5_148x210mm\nDefault capture/small\n", "",
         "iso_a5_148x210mm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnvList env;
        ASSERT_NO_FATAL_FAILURE(WithLpOptions(c.user, c.system, env));

        int ours = 0, theirs = 0;
        std::string pdf;
        ASSERT_NO_FATAL_FAILURE(PrintOursThenLps(env, env, ours, theirs, pdf));

        auto attributes = JobAttributes(*cups_, ours);
        auto lpAttributes = JobAttributes(*cups_, theirs);
        const std::string options = " " + ReadFile(pdf.substr(0, pdf.size() - 4) + ".options") + " ";
        if (c.media) {
            EXPECT_EQ(attributes["media"], c.media);
            EXPECT_NE(options.find(std::string(" media=") + c.media + " "), std::string::npos) << options;
        }
        if (c.user.empty() && c.system.empty()) {
            EXPECT_EQ(lpAttributes["media"], "na_letter_8.5x11in") << "the queue does not default to Letter";
            continue;
        }
        for (const char* name : {"media", "PageSize"})
            EXPECT_EQ(attributes[name], lpAttributes[name]) << name;
    }
}

// A statement of several pages, prepared from a job file as the job run does.
struct Statement {
    LineStore lines;
    StatementReport report;

    Statement(const std::string& periodStart, const std::string& periodEnd, int transactions,
              const std::string& fundAccount = "880012345678")
    {
        const std::string customer =
            CustomerLine({{CustomerField::Name, Gbk("张三")}, {CustomerField::FundAccount, fundAccount}});
        lines.SetText("1\r\n0\r\n" + periodStart + "\r\n" + periodEnd + "\r\n" + customer + "\r\n" +
                      HoldingAndTransactionRecords(transactions, true));
        report.SetJob(JobOf(lines, {}));
    }
};

TEST_F(PrintJobs, SetupChoicesGoOnTopOfTheQueueDefaults)
{
    Statement statement("20240101", "20241231", 60);
    PrintSettings settings;
    settings.printer = "capture";
    settings.copies = 2;
    settings.collate = false;
    settings.sides = Sides::TwoSidedShortEdge;
    settings.fromPage = 2;
    settings.toPage = 2;
    const size_t before = cups_->CapturedPdfs().size();
    const RunOutcome outcome =
        Print(statement.report, CupsPrintSystem(), LookUpDefaultPrinter(CupsPrintSystem()), settings);
    ASSERT_EQ(outcome.kind, RunOutcome::Done) << outcome.text;
    std::string pdf;
    const int job = PrintedJob(before + 1, pdf);
    ASSERT_GT(job, 0) << cups_->ErrorLog();

    auto attributes = JobAttributes(*cups_, job);
    EXPECT_EQ(attributes["copies"], "2");
    EXPECT_EQ(attributes["multiple-document-handling"], "separate-documents-uncollated-copies");
    EXPECT_EQ(attributes["sides"], "two-sided-short-edge");
    // What was not chosen stays as the queue has it.
    EXPECT_EQ(attributes["job-priority"], "40");
    EXPECT_EQ(attributes["media"], "iso_a5_148x210mm");
    EXPECT_EQ(attributes["job-name"], "对账单_880012345678_20241231");
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_NE(PdfText(pdf).find("21.25"), std::string::npos) << "page 2 holds transactions 21 and on";
}

// IPP takes names of 255 octets at most; CUPS keeps a longer job name with
// a second one, "Untitled", which the printer then gets.
TEST_F(PrintJobs, LongNamesAreCutOnACharacterToOneJobNameTheBackendGets)
{
    std::string han151;
    for (int i = 0; i < 151; ++i)
        han151 += "张";
    std::string han80;
    for (int i = 0; i < 80; ++i)
        han80 += "张";
    const struct {
        const char* what;
        std::string fundAccount, periodEnd, name;
    } cases[] = {
        {"a 235-digit fund account", std::string(235, '8'), "20241231", "对账单_" + std::string(235, '8') + "_20241"},
        {"151 Chinese characters", Gbk(han151.c_str()), "20241231", "对账单_" + han80},
        {"a 4000-byte period end", "880012345678", std::string(4000, '2'),
         "对账单_880012345678_" + std::string(228, '2')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Statement statement("20240101", c.periodEnd, 3, c.fundAccount);
        const size_t before = cups_->CapturedPdfs().size();
        const RunOutcome outcome = Print(statement.report, CupsPrintSystem(), LookUpDefaultPrinter(CupsPrintSystem()));
        ASSERT_EQ(outcome.kind, RunOutcome::Done) << outcome.text;
        std::string pdf;
        const int job = PrintedJob(before + 1, pdf);
        ASSERT_GT(job, 0) << cups_->ErrorLog();
        EXPECT_EQ(JobAttributes(*cups_, job)["job-name"], c.name);
        EXPECT_EQ(ReadFile(pdf.substr(0, pdf.size() - 4) + ".title"), c.name);
        EXPECT_EQ(PdfInfoField(pdf, "Title"), c.name);
    }
}

TEST_F(PrintJobs, PrinterSetupChoicesReachTheJob)
{
    Statement statement("20240101", "20241231", 60);
    PagePlan document{statement.report.Fonts(), {}};
    statement.report.Generate([&](Page&& page) { document.pages.push_back(std::move(page)); });
    PreviewWindow window;
    test::ShowDocument(window, document);
    window.onPrint = [&](const PrintSettings& settings) {
        return Print(statement.report, CupsPrintSystem(), LookUpDefaultPrinter(CupsPrintSystem()), settings);
    };
    EXPECT_EQ(window.Settings().sides, Sides::QueueDefault) << "no setup made, nothing chosen";
    EXPECT_EQ(window.Settings().copies, 0);

    // Qt's own print dialog, filled in as a user would: two copies, not
    // collated, two-sided on the short edge, page 2 only.
    std::string filled;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        const auto set = [&](const char* name, auto&& change) {
            if (auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(name)))
                change(widget);
            else
                filled += std::string(" ") + name + " is missing;";
        };
        set("copies", [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(2); });
        set("collate", [](QWidget* w) { static_cast<QCheckBox*>(w)->setChecked(false); });
        set("duplexShort", [](QWidget* w) { static_cast<QAbstractButton*>(w)->setChecked(true); });
        set("printRange", [](QWidget* w) { static_cast<QAbstractButton*>(w)->setChecked(true); });
        set("from", [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(2); });
        set("to", [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(2); });
        dialog->accept();
    });
    poll.start(50);
    QAction* setup = nullptr;
    for (QAction* action : window.findChild<QToolBar*>()->actions()) {
        if (action->text() == QStringLiteral("Printer Setup"))
            setup = action;
    }
    ASSERT_NE(setup, nullptr);
    setup->trigger();
    ASSERT_EQ(filled, "");

    const PrintSettings settings = window.Settings();
    EXPECT_EQ(settings.printer, "capture");
    EXPECT_EQ(settings.copies, 2);
    EXPECT_EQ(settings.collate, std::optional<bool>(false));
    EXPECT_EQ(settings.sides, Sides::TwoSidedShortEdge);
    EXPECT_EQ(settings.fromPage, 2);
    EXPECT_EQ(settings.toPage, 2);

    const size_t before = cups_->CapturedPdfs().size();
    window.PrintCommand();
    std::string pdf;
    const int job = PrintedJob(before + 1, pdf);
    ASSERT_GT(job, 0) << cups_->ErrorLog();
    auto attributes = JobAttributes(*cups_, job);
    EXPECT_EQ(attributes["copies"], "2");
    EXPECT_EQ(attributes["sides"], "two-sided-short-edge");
    EXPECT_EQ(attributes["multiple-document-handling"], "separate-documents-uncollated-copies");
    EXPECT_EQ(attributes["job-priority"], "40") << "what the setup left alone stays as the queue has it";
    EXPECT_EQ(PdfPages(pdf), 1);
}

// ---------------------------------------------------------------------------
// Saved PDFs, and texts a PDF's metadata must escape

TEST(SavedPdf, IsPdfA1bWithItsNameAndAnySubject)
{
    // Characters that mean something in XML and in PDF strings, a control
    // character (no XML may hold it: it becomes a blank) and one beyond U+FFFF.
    Statement statement("2024<01>&\"01\"", "2024)12(31\\", 3);
    PagePlan document{statement.report.Fonts(), {}};
    statement.report.Generate([&](Page&& page) { document.pages.push_back(std::move(page)); });
    DocumentInfo info = DocumentInfoOf(statement.report);
    EXPECT_EQ(info.title.toStdString(), "对账单_880012345678_2024)12(31_");
    EXPECT_EQ(info.subject.toStdString(), "基金对账单 2024<01>&\"01\" 至 2024)12(31\\");
    info.subject += QString::fromUtf8("\x01 \xf0\xa0\x80\x80");

    PreviewWindow window;
    test::ShowDocument(window, document);
    window.SetDocumentInfo(info);
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/saved.pdf";
    QString error;
    ASSERT_TRUE(window.SaveAs(QString::fromStdString(path), error)) << error.toStdString();

    EXPECT_EQ(PdfInfoField(path, "Title"), "对账单_880012345678_2024)12(31_");
    EXPECT_EQ(PdfInfoField(path, "Subject"), "基金对账单 2024<01>&\"01\" 至 2024)12(31\\  \xf0\xa0\x80\x80");
    EXPECT_EQ(PdfPages(path), int(document.pages.size()));
    EXPECT_TRUE(ValidPdfA1b(path));
}

// ---------------------------------------------------------------------------
// PDF/A-1b: the statement's colours are RGB with the sRGB output intent, and
// the XMP packet says what the document information says.
TEST(PdfA, ColoursAreRgbAndTheXmpPacketSaysWhatTheInformationSays)
{
    Statement statement("2024-01-01", "2024-12-31", 40);
    const DocumentInfo info = DocumentInfoOf(statement.report);
    PdfDocument writer(info);
    int pages = 0;
    statement.report.Generate([&](Page&& page) {
        writer.Paint(page, *statement.report.Fonts());
        ++pages;
    });
    const std::string path = MakeTempDir() + "/statement.pdf";
    {
        std::ofstream out(path, std::ios::binary);
        writer.Finish([&](QByteArrayView piece) { out.write(piece.data(), piece.size()); });
    }
    QPDF pdf;
    pdf.processFile(path.c_str());
    EXPECT_FALSE(pdf.anyWarnings());
    EXPECT_EQ(int(pdf.getAllPages().size()), pages);
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
            EXPECT_TRUE(object.getDict().getKey("/ColorSpace").isNameAndEquals("/DeviceRGB"));
    }
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        const auto data = page.getKey("/Contents").getStreamData();
        const std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        for (const std::string op : {" k\n", " K\n", " g\n", " G\n", " cs", " CS", " scn"})
            EXPECT_EQ(content.find(op), std::string::npos) << "a colour not in RGB: " << op;
    }

    QPDFObjectHandle infoObject = pdf.getTrailer().getKey("/Info");
    const std::string created = infoObject.getKey("/CreationDate").getUTF8Value();
    std::smatch date;
    ASSERT_TRUE(std::regex_match(created, date, std::regex("D:(\\d{4})(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)Z")))
        << created;
    EXPECT_EQ(infoObject.getKey("/ModDate").getUTF8Value(), created);
    EXPECT_EQ(infoObject.getKey("/Title").getUTF8Value(), info.title.toStdString());
    EXPECT_EQ(infoObject.getKey("/Subject").getUTF8Value(), info.subject.toStdString());
    EXPECT_EQ(infoObject.getKey("/Creator").getUTF8Value(), std::string("Orvane ") + ORVANE_VERSION);
    EXPECT_EQ(infoObject.getKey("/Producer").getUTF8Value(), std::string("Orvane ") + ORVANE_VERSION);
    const QString xmpDate = QString::fromStdString(date[1].str() + "-" + date[2].str() + "-" + date[3].str() + "T" +
                                                   date[4].str() + ":" + date[5].str() + ":" + date[6].str() + "Z");
    const XmpFields fields{
        info.title, info.subject, QStringLiteral("Orvane " ORVANE_VERSION), QStringLiteral("Orvane " ORVANE_VERSION),
        xmpDate,    xmpDate};
    const auto xmp = pdf.getRoot().getKey("/Metadata").getRawStreamData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmp->getBuffer()), xmp->getSize()),
              XmpPacket(fields).toStdString());
    EXPECT_TRUE(ValidPdfA1b(path));
}

} // namespace
