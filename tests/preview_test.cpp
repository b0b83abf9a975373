// The preview window as a user meets it: a real X server (Xvfb) with a
// window manager (openbox), the program started on a preview job, and the
// window driven from outside with xdotool. Prints go to a private print
// server. Every wait is bounded.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/data/Bytes.h"
#include "support/Background.h"
#include "support/E2e.h"
#include "support/ServerProxy.h"
#include "support/StatementJobs.h"
#include "support/VirtualDisplay.h"

namespace {

using namespace orv::e2e;

constexpr int kToolTimeoutMs = 20000;
constexpr int kPrintTimeoutMs = 30000;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// A statement job for the preview window (job line 1 "1", or "0" for a
// direct print). Percent signs in the name and the period must come out the
// same in every print. Twenty transactions make two pages; transaction i
// confirms "i.25" shares.
std::string PreviewJob(int transactions = 20, const std::string& periodEnd = "%s", const std::string& output = "1")
{
    const std::string customer = CustomerLine({{CustomerField::Address, Gbk("北京市西城区金融大街1号")},
                                               {CustomerField::Name, Gbk("客户%s与%%和50%")},
                                               {CustomerField::FundAccount, "880012345678"},
                                               {CustomerField::Agency, Gbk("示例银行")},
                                               {CustomerField::Phone, "010-12345678"},
                                               {CustomerField::Email, "zhangsan@example.com"}});
    return "1\r\n" + output + "\r\n50%\r\n" + periodEnd + "\r\n" + customer + "\r\n" +
           HoldingAndTransactionRecords(transactions, true);
}

// Pixel counts by colour ("#RRGGBB") of a PNG file.
std::map<std::string, long> Histogram(const std::string& png)
{
    const RunResult run = RunProgram("convert", {png, "-format", "%c", "histogram:info:-"}, {}, kToolTimeoutMs);
    std::map<std::string, long> counts;
    for (const auto& line : Lines(run.out)) {
        const auto colon = line.find(':');
        const auto hash = line.find('#');
        if (colon == std::string::npos || hash == std::string::npos || hash + 7 > line.size())
            continue;
        counts[line.substr(hash, 7)] += std::atol(line.substr(0, colon).c_str());
    }
    return counts;
}

long Count(const std::map<std::string, long>& histogram, const std::string& colour)
{
    const auto it = histogram.find(colour);
    return it == histogram.end() ? 0 : it->second;
}

const char* const kOlive = "#808000";      // heading boxes, the banner's rules
const char* const kCream = "#F7F3E6";      // the banner's ground
const char* const kViewGround = "#A0A0A4"; // the preview's ground around the pages

// The locale variables of a program started in a test: only LANG set.
EnvList Locale(const std::string& lang)
{
    return {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", lang}};
}

// The number in a zoom field's text ("125%"), or -1.
int Percent(const std::string& text)
{
    if (text.size() < 2 || text.back() != '%' || text.find_first_not_of("0123456789") != text.size() - 1)
        return -1;
    return std::atoi(text.c_str());
}

// Runs the rest of its command line with a fresh file system mounted on a
// folder (tmpfs, options $1, folder $2), then lists what the folder holds
// into file $3 and ends with the program's exit status. Run under
// "unshare -rm" the mount is seen by that program only.
const char* const kMountedFolder = "opts=$1 dir=$2 listing=$3; shift 3; "
                                   "mount -t tmpfs -o \"$opts\" orvane-test \"$dir\" || exit 90; "
                                   "\"$@\"; status=$?; ls -A \"$dir\" >\"$listing\"; exit $status";

class PreviewWindow : public PrintServerSuite<true> {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "import", "convert", "xclip"}) {
            if (detail::FindProgram(tool).find('/') == std::string::npos) {
                missing_ = tool;
                return;
            }
        }
        PrintServerSuite::SetUpTestSuite();
    }

    void SetUp() override
    {
        if (!missing_.empty())
            GTEST_SKIP() << missing_ << " is not installed";
        ASSERT_NO_FATAL_FAILURE(PrintServerSuite::SetUp());
        dir_ = MakeTempDir();
        ASSERT_FALSE(dir_.empty());

        screen_ = std::make_unique<VirtualDisplay>(dir_, kScreenWidth, kScreenHeight);
        display_ = screen_->Display();
        ASSERT_FALSE(display_.empty()) << screen_->Why();
    }

    void TearDown() override
    {
        orvane_.Stop();
        screen_.reset();
    }

    RunResult X(const std::string& tool, const std::vector<std::string>& args) const
    {
        return RunProgram(tool, args, {{"DISPLAY", display_}}, kToolTimeoutMs);
    }

    // Starts the program on a job, with environment additions, through
    // `wrapper` when one is given (a command line that ends by running the
    // program and the job file it is handed).
    void StartOrvane(const std::string& job, const EnvList& env = {}, const std::vector<std::string>& wrapper = {})
    {
        job_ = WriteTempFile(job);
        ASSERT_FALSE(job_.empty());
        EnvList all = {{"DISPLAY", display_}};
        // The suite's print server unless the case names another.
        if (std::none_of(env.begin(), env.end(), [](const auto& e) { return e.first == "CUPS_SERVER"; }))
            all.emplace_back("CUPS_SERVER", cups_->Server());
        all.insert(all.end(), env.begin(), env.end());
        std::vector<std::string> args = wrapper;
        args.insert(args.end(), {ORVANE_BINARY, job_});
        const std::string program = args.front();
        args.erase(args.begin());
        orvane_ = Background(program, args, all, dir_ + "/orvane.log");
        ASSERT_TRUE(orvane_.Started());
    }

    // The ids of the visible windows named exactly `title`. (Names are
    // compared here: xdotool's own name patterns miss Chinese names.)
    std::vector<std::string> WindowsNamed(const std::string& title) const
    {
        std::vector<std::string> named;
        for (const auto& id : Lines(X("xdotool", {"search", "--onlyvisible", "--name", "."}).out)) {
            const auto names = Lines(X("xdotool", {"getwindowname", id}).out);
            if (names.size() == 1 && names[0] == title)
                named.push_back(id);
        }
        return named;
    }

    // The ids of the visible windows whose title matches the pattern `title`.
    std::vector<std::string> Windows(const std::string& title) const
    {
        return Lines(X("xdotool", {"search", "--onlyvisible", "--name", title}).out);
    }

    // Waits (bounded by `timeoutMs`) for the one visible window named exactly
    // `title`; its id, or "" if none came or more than one.
    std::string FindWindow(const std::string& title, int timeoutMs = kToolTimeoutMs) const
    {
        std::vector<std::string> named;
        WaitFor([&] { return !(named = WindowsNamed(title)).empty(); }, timeoutMs);
        return named.size() == 1 ? named[0] : std::string();
    }

    // Waits (bounded) until no visible window is named `title`.
    bool WindowGone(const std::string& title) const
    {
        return WaitFor([&] { return WindowsNamed(title).empty(); }, kToolTimeoutMs);
    }

    // Starts the program on a preview job and returns the preview window's
    // id. A print server that does not answer delays the window by the
    // bounds of asking it (up to a minute is waited for).
    void OpenPreview(std::string& window, const std::string& job = PreviewJob(), const EnvList& env = {},
                     const std::vector<std::string>& wrapper = {})
    {
        // The caption is translated: a case that names no language gets English.
        EnvList all = env;
        const auto lang = std::find_if(env.begin(), env.end(), [](const auto& e) { return e.first == "LANG"; });
        if (lang == env.end())
            all.insert(all.end(), {{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}});
        const bool chinese = lang != env.end() && lang->second.rfind("zh", 0) == 0;
        ASSERT_NO_FATAL_FAILURE(StartOrvane(job, all, wrapper));
        window = FindWindow(chinese ? "打印预览" : "Print Preview", 60000);
        ASSERT_FALSE(window.empty()) << "no preview window:\n" << ReadFile(dir_ + "/orvane.log");
    }

    // Takes screenshots until two in a row look the same (the window has
    // drawn its pages and settled) and the screen is as wanted; returns the
    // last one's histogram.
    void SettledScreen(std::map<std::string, long>& histogram,
                       const std::function<bool(const std::map<std::string, long>&)>& wanted = {})
    {
        const std::string png = dir_ + "/screen.png";
        std::map<std::string, long> previous;
        const bool settled = WaitFor(
            [&] {
                const RunResult shot = X("import", {"-window", "root", "png:" + png});
                if (shot.exitCode != 0)
                    return false;
                histogram = Histogram(png);
                const bool same = !histogram.empty() && histogram == previous && Count(histogram, kOlive) > 0 &&
                                  (!wanted || wanted(histogram));
                previous = histogram;
                return same;
            },
            20000);
        ASSERT_TRUE(settled) << "the screen did not settle with the statement shown as wanted";
    }

    void Key(const std::string& window, const std::string& key)
    {
        const RunResult activate = X("xdotool", {"windowactivate", "--sync", window});
        ASSERT_EQ(activate.exitCode, 0) << activate.err;
        const RunResult press = X("xdotool", {"key", "--clearmodifiers", key});
        ASSERT_EQ(press.exitCode, 0) << press.err;
    }

    // Types text into whatever has the focus in a window.
    void Type(const std::string& window, const std::string& text)
    {
        const RunResult activate = X("xdotool", {"windowactivate", "--sync", window});
        ASSERT_EQ(activate.exitCode, 0) << activate.err;
        const RunResult type = X("xdotool", {"type", "--delay", "20", text});
        ASSERT_EQ(type.exitCode, 0) << type.err;
    }

    // Copies the focused text field's selection and waits (bounded) until the
    // clipboard holds a text that `wanted` accepts; returns the last text read.
    std::string CopyUntil(const std::string& window, const std::function<bool(const std::string&)>& wanted)
    {
        std::string text;
        [&] { ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+c")); }();
        WaitFor(
            [&] {
                text = X("xclip", {"-o", "-selection", "clipboard"}).out;
                return wanted(text);
            },
            5000);
        return text;
    }

    // What the page field (or, with `zoom`, the zoom field) shows, read as a
    // user would copy it: Ctrl+L selects the page field, Tab moves on to the
    // zoom field, Esc leaves the field again.
    std::string Field(const std::string& window, bool zoom, const std::function<bool(const std::string&)>& wanted)
    {
        std::string text;
        [&] {
            ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+l"));
            if (zoom) {
                ASSERT_NO_FATAL_FAILURE(Key(window, "Tab"));
            }
            text = CopyUntil(window, wanted);
            ASSERT_NO_FATAL_FAILURE(Key(window, "Escape"));
        }();
        return text;
    }
    std::string Field(const std::string& window, bool zoom, const std::string& wanted)
    {
        return Field(window, zoom, [&](const std::string& text) { return text == wanted; });
    }

    // Escape closes the window; the program then deletes the job file and ends well.
    // Once the preview has settled, Ctrl+S; the save dialog's id.
    void OpenSaveDialog(const std::string& window, std::string& dialog)
    {
        std::map<std::string, long> screen;
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen));
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+s"));
        dialog = FindWindow("Save as PDF");
        ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ + "/orvane.log");
    }

    void CloseWithEscape(const std::string& window)
    {
        ASSERT_NO_FATAL_FAILURE(Key(window, "Escape"));
        EXPECT_EQ(orvane_.Wait(20000), 0) << ReadFile(dir_ + "/orvane.log");
        EXPECT_FALSE(FileExists(job_)) << "the job file was not deleted";
    }

    inline static std::string missing_;
    std::string dir_;
    std::string display_;
    std::string job_;
    std::unique_ptr<VirtualDisplay> screen_;
    Background orvane_;
};

TEST_F(PreviewWindow, OpensMaximisedShowingTheTopOfTheFirstPage)
{
    const size_t jobsBefore = cups_->JobIds().size();
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenPreview(window));

    const bool maximised = WaitFor(
        [&] {
            const std::string state = X("xprop", {"-id", window, "_NET_WM_STATE"}).out;
            return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
                   state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
        },
        10000);
    EXPECT_TRUE(maximised) << X("xprop", {"-id", window, "_NET_WM_STATE"}).out;

    std::map<std::string, long> screen;
    ASSERT_NO_FATAL_FAILURE(SettledScreen(screen));
    long largest = 0;
    long total = 0;
    for (const auto& [colour, count] : screen) {
        largest = std::max(largest, count);
        total += count;
    }
    EXPECT_EQ(total, long(kScreenWidth) * kScreenHeight);
    EXPECT_LT(largest, total * 9 / 10) << "the screen is nearly one colour";
    EXPECT_GT(screen.size(), 20u) << "the screen has hardly any colours";
    // The heading boxes, and the banner at the top of page 1.
    EXPECT_GT(Count(screen, kOlive), 5000);
    EXPECT_GT(Count(screen, kCream), 20000) << "the banner at the top of page 1 is not in view";

    ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
    EXPECT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs));
    EXPECT_EQ(cups_->JobIds().size(), jobsBefore) << "closing the preview printed something";
}

TEST_F(PreviewWindow, PrintCommandPrintsTheSameStatementEachTime)
{
    const size_t before = cups_->CapturedPdfs().size();
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenPreview(window));
    std::map<std::string, long> screen;
    ASSERT_NO_FATAL_FAILURE(SettledScreen(screen));

    std::vector<std::string> printed;
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE("print " + std::to_string(i));
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+p"));
        const std::string pdf = cups_->WaitForPdf(static_cast<int>(before) + i, kPrintTimeoutMs);
        ASSERT_FALSE(pdf.empty()) << cups_->ErrorLog() << ReadFile(dir_ + "/orvane.log");
        ASSERT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs)) << cups_->ErrorLog();
        ASSERT_EQ(cups_->CapturedPdfs().size(), before + i) << "one print command, one document";
        printed.push_back(pdf);
    }
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_NE(printed[0], printed[1]);
    // The statement as the preview showed it: every print prepares the report
    // again, and the captions come out as the first time.
    const std::string first = PdfText(printed[0]);
    for (const char* text : {"尊敬的客户%s与%%和50%，您好！", "如下是您50%到%s的账单信息，请您查阅。",
                             "账户余额(截止至%s)：", "交易明细(50%至%s)：", "示例成长精选混合型"})
        EXPECT_NE(first.find(text), std::string::npos) << text << " is missing from:\n" << first;
    EXPECT_EQ(PdfPages(printed[0]), 2);
    EXPECT_EQ(PdfPages(printed[1]), PdfPages(printed[0]));
    EXPECT_EQ(PdfText(printed[1]), first);

    ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
    EXPECT_EQ(cups_->CapturedPdfs().size(), before + 2);
}

TEST_F(PreviewWindow, KeysMoveBetweenPagesAndZoom)
{
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenPreview(window, PreviewJob(60))); // more than two pages
    using Screen = std::map<std::string, long>;
    Screen first;
    ASSERT_NO_FATAL_FAILURE(SettledScreen(first));

    // Each key's screen is awaited until it shows what the key must show, so
    // a screenshot taken before the window reacted is never mistaken for it.
    // The first page's top comes back exactly as it first showed.
    Screen second;
    Screen last;
    Screen screen;
    {
        SCOPED_TRACE("Page Down: the second page");
        ASSERT_NO_FATAL_FAILURE(Key(window, "Next"));
        ASSERT_NO_FATAL_FAILURE(SettledScreen(second, [&](const Screen& s) { return s != first; }));
    }
    {
        SCOPED_TRACE("Page Up: the first page again");
        ASSERT_NO_FATAL_FAILURE(Key(window, "Prior"));
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen, [&](const Screen& s) { return s == first; }));
    }
    {
        SCOPED_TRACE("End: the last page, neither the first nor the second");
        ASSERT_NO_FATAL_FAILURE(Key(window, "End"));
        ASSERT_NO_FATAL_FAILURE(SettledScreen(last, [&](const Screen& s) { return s != first && s != second; }));
    }
    {
        SCOPED_TRACE("Home: the first page again");
        ASSERT_NO_FATAL_FAILURE(Key(window, "Home"));
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen, [&](const Screen& s) { return s == first; }));
    }
    // At page width the page leaves a strip of the view's ground on each
    // side: zooming in covers more of it, zooming out shows more of it.
    const long ground = Count(first, kViewGround);
    ASSERT_GT(ground, 0);
    Screen in;
    {
        SCOPED_TRACE("Ctrl+plus: larger");
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+plus"));
        ASSERT_NO_FATAL_FAILURE(SettledScreen(in, [&](const Screen& s) { return Count(s, kViewGround) < ground; }));
    }
    {
        SCOPED_TRACE("Ctrl+minus twice: smaller than page width");
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+minus"));
        ASSERT_NO_FATAL_FAILURE(
            SettledScreen(screen, [&](const Screen& s) { return Count(s, kViewGround) > Count(in, kViewGround); }));
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+minus"));
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen, [&](const Screen& s) { return Count(s, kViewGround) > ground; }));
    }

    ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
}

TEST_F(PreviewWindow, SaveWritesThePagesOfAPrintAndKeepsTheWindowOpen)
{
    const std::string proposed = "对账单_880012345678_2026-06-30.pdf";
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "a typed path without .pdf" : "the proposed name");
        const size_t before = cups_->CapturedPdfs().size();
        std::string window;
        ASSERT_NO_FATAL_FAILURE(OpenPreview(window, PreviewJob(20, "2026-06-30"), Locale("C")));
        std::string dialog;
        ASSERT_NO_FATAL_FAILURE(OpenSaveDialog(window, dialog));
        // The dialog opens in the job file's folder with the name field holding the proposal.
        ASSERT_NO_FATAL_FAILURE(Key(dialog, "ctrl+a"));
        EXPECT_EQ(CopyUntil(dialog, [&](const std::string& t) { return t == proposed; }), proposed);
        std::string target = job_.substr(0, job_.rfind('/')) + "/" + proposed;
        if (typed) {
            ASSERT_NO_FATAL_FAILURE(Key(dialog, "ctrl+a"));
            ASSERT_NO_FATAL_FAILURE(Type(dialog, dir_ + "/kept"));
            target = dir_ + "/kept.pdf";
        }
        ASSERT_NO_FATAL_FAILURE(Key(dialog, "Return"));
        ASSERT_TRUE(WaitFor([&] { return PdfPages(target) == 2; }, kPrintTimeoutMs)) << target << " was not written:\n"
                                                                                     << ReadFile(dir_ + "/orvane.log");
        EXPECT_TRUE(WindowGone("Save as PDF"));
        EXPECT_EQ(FindWindow("Print Preview"), window) << "the window closed after saving";

        // A print from the same window: the same pages, the same text on each.
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+p"));
        const std::string printed = cups_->WaitForPdf(static_cast<int>(before) + 1, kPrintTimeoutMs);
        ASSERT_FALSE(printed.empty()) << cups_->ErrorLog();
        ASSERT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs));
        ASSERT_EQ(PdfPages(printed), 2);
        EXPECT_NE(PdfText(target).find("20.25"), std::string::npos) << "the last row is missing";
        for (int page = 1; page <= 2; ++page)
            EXPECT_EQ(PdfText(target, page), PdfText(printed, page)) << "page " << page;
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
        EXPECT_EQ(PdfPages(target), 2) << "the saved file changed after saving";
    }
}

TEST_F(PreviewWindow, SaveThatCannotWriteShowsAMessageAndLeavesNoFile)
{
    const std::string probe = MakeTempDir();
    if (RunProgram("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=16k orvane-test \"$0\"", probe}, {},
                   kToolTimeoutMs)
            .exitCode != 0)
        GTEST_SKIP() << "cannot mount a file system of our own here (unshare -rm)";

    const struct {
        const char* what;
        const char* options;
    } cases[] = {
        {"a read-only folder", "ro"}, {"a full disk", "size=16k"}, // room for a file, not for a statement
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = MakeTempDir();
        const std::string listing = dir_ + "/listing-" + c.options;
        std::string window;
        ASSERT_NO_FATAL_FAILURE(
            OpenPreview(window, PreviewJob(20, "2026-06-30"), Locale("C"),
                        {"unshare", "-rm", "sh", "-c", kMountedFolder, "sh", c.options, folder, listing}));
        std::string dialog;
        ASSERT_NO_FATAL_FAILURE(OpenSaveDialog(window, dialog));
        ASSERT_NO_FATAL_FAILURE(Key(dialog, "ctrl+a"));
        ASSERT_NO_FATAL_FAILURE(Type(dialog, folder + "/statement.pdf"));
        ASSERT_NO_FATAL_FAILURE(Key(dialog, "Return"));

        // The failure is shown in a message box captioned with the program's
        // name; once it is dismissed the preview is still there.
        const std::string message = FindWindow("Orvane");
        ASSERT_FALSE(message.empty()) << "no message:\n" << ReadFile(dir_ + "/orvane.log");
        ASSERT_NO_FATAL_FAILURE(Key(message, "Return"));
        EXPECT_TRUE(WindowGone("Orvane"));
        EXPECT_EQ(FindWindow("Print Preview"), window);
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
        EXPECT_TRUE(FileExists(listing)) << ReadFile(dir_ + "/orvane.log");
        EXPECT_EQ(ReadFile(listing), "") << "left in the folder";
    }
}

TEST_F(PreviewWindow, PageAndZoomFieldsFollowTheView)
{
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenPreview(window, PreviewJob(60), Locale("C"))); // five pages
    using Screen = std::map<std::string, long>;
    Screen first;
    ASSERT_NO_FATAL_FAILURE(SettledScreen(first));

    const struct {
        const char* key;
        const char* page;
    } steps[] = {
        {nullptr, "1 / 5"}, {"Next", "2 / 5"}, {"End", "5 / 5"}, {"Prior", "4 / 5"}, {"Home", "1 / 5"},
    };
    Screen last;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key ? step.key : "opened");
        if (step.key) {
            ASSERT_NO_FATAL_FAILURE(Key(window, step.key));
        }
        EXPECT_EQ(Field(window, false, step.page), step.page);
        if (step.key && std::string_view(step.key) == "End") {
            ASSERT_NO_FATAL_FAILURE(SettledScreen(last, [&](const Screen& s) { return s != first; }));
        }
    }
    {
        SCOPED_TRACE("a typed page number: the last page as End showed it");
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+l"));
        ASSERT_NO_FATAL_FAILURE(Type(window, "5"));
        ASSERT_NO_FATAL_FAILURE(Key(window, "Return"));
        EXPECT_EQ(Field(window, false, "5 / 5"), "5 / 5");
        Screen screen;
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen, [&](const Screen& s) { return s == last; }));
    }

    const int pageWidth = Percent(Field(window, true, [](const std::string& t) { return Percent(t) > 0; }));
    ASSERT_GT(pageWidth, 0);
    ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+plus"));
    EXPECT_GT(Percent(Field(window, true, [&](const std::string& t) { return Percent(t) > pageWidth; })), pageWidth);
    ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+0"));
    EXPECT_EQ(Field(window, true, "100%"), "100%");
    ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+l"));
    ASSERT_NO_FATAL_FAILURE(Key(window, "Tab"));
    ASSERT_NO_FATAL_FAILURE(Type(window, "150"));
    ASSERT_NO_FATAL_FAILURE(Key(window, "Return"));
    EXPECT_EQ(Field(window, true, "150%"), "150%");

    ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
}

TEST_F(PreviewWindow, OurTextsAndQtsDialogsFollowTheLocale)
{
    const struct {
        const char* lang;
        const char* saveDialog;  // ours
        const char* printDialog; // Qt's own
    } cases[] = {
        {"zh_CN.UTF-8", "另存为 PDF", "打印"},
        {"C", "Save as PDF", "Print"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        std::string window;
        ASSERT_NO_FATAL_FAILURE(OpenPreview(window, PreviewJob(), Locale(c.lang)));
        std::map<std::string, long> screen;
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen));
        for (const auto& [keys, title] :
             {std::pair{"ctrl+s", c.saveDialog}, std::pair{"ctrl+shift+p", c.printDialog}}) {
            ASSERT_NO_FATAL_FAILURE(Key(window, keys));
            const std::string dialog = FindWindow(title);
            ASSERT_FALSE(dialog.empty()) << "no window named " << title;
            ASSERT_NO_FATAL_FAILURE(Key(dialog, "Escape"));
            ASSERT_TRUE(WindowGone(title));
        }
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
    }
}

// A cancelled print prints nothing: a statement cut short could not be told
// from a whole one. Its job is cancelled at the print server, the job file
// stays, and the program ends with status 3 and one line on stderr.
TEST_F(PreviewWindow, ProgressWindowShowsDuringPrintingAndItsCancelCancelsThePrint)
{
    constexpr int kRows = 8000; // a few hundred pages
    // A print to be cancelled must still be working when the key comes,
    // however fast the machine writes it: some two thousand pages.
    constexpr int kCancelledRows = 40000;
    const std::string lastRow = std::to_string(kRows) + ".25";
    // Every job made since `jobsBefore` is cancelled at the server, none completed.
    const auto allCancelled = [&](size_t jobsBefore) {
        const auto ids = cups_->JobIds();
        std::string states;
        for (size_t i = jobsBefore; i < ids.size(); ++i)
            states += " " + cups_->JobAttributes(ids[i])["job-state"];
        return states;
    };
    const struct {
        const char* what;
        const char* lang;
        const char* key; // pressed in the progress window; none: printed to the end
    } cases[] = {
        {"printed to the end", "C", nullptr},
        {"Esc", "zh_CN.UTF-8", "Escape"},
        {"the Cancel button", "C", "space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = cups_->CapturedPdfs().size();
        const size_t jobsBefore = cups_->JobIds().size();
        const std::string job = PreviewJob(c.key ? kCancelledRows : kRows, "2026-06-30", "0");
        ASSERT_NO_FATAL_FAILURE(StartOrvane(job, Locale(c.lang)));
        // Its caption is the program's name in every language.
        const std::string progress = FindWindow("Orvane");
        ASSERT_FALSE(progress.empty()) << "no progress window:\n" << ReadFile(dir_ + "/orvane.log");
        if (c.key) {
            ASSERT_NO_FATAL_FAILURE(Key(progress, c.key));
        }
        // (a slow build paints a few hundred pages slowly: only a run that
        // stops working fails here)
        const int status = orvane_.WaitWhileWorking(60000);
        ASSERT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs));
        ASSERT_EQ(cups_->JobIds().size(), jobsBefore + 1) << "one print, one job";
        if (!c.key) {
            EXPECT_EQ(status, 0) << "(-1: stopped working)\n" << ReadFile(dir_ + "/orvane.log");
            EXPECT_FALSE(FileExists(job_)) << "the job file was not deleted";
            const std::string pdf = cups_->WaitForPdf(static_cast<int>(before) + 1, kPrintTimeoutMs);
            ASSERT_FALSE(pdf.empty()) << "the print job was not ended:\n" << cups_->ErrorLog();
            const int pages = PdfPages(pdf);
            EXPECT_GT(pages, 200);
            EXPECT_NE(PdfText(pdf, pages).find(lastRow), std::string::npos);
        } else {
            EXPECT_EQ(status, 3) << "(-1: stopped working)\n" << ReadFile(dir_ + "/orvane.log");
            EXPECT_TRUE(
                OnlyFailureLine(ReadFile(dir_ + "/orvane.log"), "Printing was cancelled: nothing was printed."));
            EXPECT_EQ(ReadFile(job_), job) << "the job file was not kept";
            EXPECT_EQ(cups_->CapturedPdfs().size(), before) << "part of the statement printed";
            EXPECT_EQ(allCancelled(jobsBefore), " canceled");
        }
    }

    SCOPED_TRACE("cancelled in a print from the preview");
    const size_t before = cups_->CapturedPdfs().size();
    const size_t jobsBefore = cups_->JobIds().size();
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenPreview(window, PreviewJob(kCancelledRows, "2026-06-30"), Locale("C")));
    // Page 1 shows while the rest is still composed (the page field changing
    // as pages come), and Print waits for the whole statement: press it once
    // the program is idle and the screen shows it all.
    ASSERT_TRUE(orvane_.WaitUntilIdle(500)) << ReadFile(dir_ + "/orvane.log");
    std::map<std::string, long> screen;
    ASSERT_NO_FATAL_FAILURE(SettledScreen(screen));
    ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+p"));
    const std::string progress = FindWindow("Orvane");
    ASSERT_FALSE(progress.empty()) << "no progress window:\n" << ReadFile(dir_ + "/orvane.log");
    ASSERT_NO_FATAL_FAILURE(Key(progress, "Escape"));
    EXPECT_TRUE(WindowGone("Orvane"));
    EXPECT_EQ(FindWindow("Print Preview"), window) << "cancelling closed the preview";
    ASSERT_TRUE(cups_->WaitUntilIdle(kPrintTimeoutMs));
    ASSERT_EQ(cups_->JobIds().size(), jobsBefore + 1) << "one print, one job";
    EXPECT_EQ(allCancelled(jobsBefore), " canceled");
    EXPECT_EQ(cups_->CapturedPdfs().size(), before) << "part of the statement printed";
    EXPECT_TRUE(orvane_.Running());
    ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
}

TEST_F(PreviewWindow, SignalClosesTheWindowAndEndsTheProgramByIt)
{
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenPreview(window));
    std::map<std::string, long> screen;
    ASSERT_NO_FATAL_FAILURE(SettledScreen(screen));
    const std::string job = ReadFile(job_);

    ASSERT_EQ(::kill(orvane_.Pid(), SIGTERM), 0);
    EXPECT_EQ(orvane_.Wait(20000), 128 + SIGTERM) << ReadFile(dir_ + "/orvane.log");
    EXPECT_EQ(ReadFile(job_), job) << "the job file was not kept";
    EXPECT_NE(X("xdotool", {"search", "--onlyvisible", "--name", "^Print Preview$"}).exitCode, 0)
        << "the window is still there";
}

TEST_F(PreviewWindow, SignalWhileALongStatementIsComposedOrShownEndsTheProgramByIt)
{
    const struct {
        const char* when;
        int rows;
        bool shown; // else sent as soon as the window is there: its pages are still being composed
    } cases[] = {
        {"while composing", 100000, false},
        {"while shown", 20000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        std::string window;
        ASSERT_NO_FATAL_FAILURE(OpenPreview(window, PreviewJob(c.rows), Locale("C")));
        if (c.shown) {
            std::map<std::string, long> screen;
            ASSERT_NO_FATAL_FAILURE(SettledScreen(screen));
        }
        const std::string job = ReadFile(job_);
        ASSERT_EQ(::kill(orvane_.Pid(), SIGTERM), 0);
        // Bounded by the program's work, not the machine's speed: only a
        // program that stops working without ending fails here.
        EXPECT_EQ(orvane_.WaitWhileWorking(20000), 128 + SIGTERM) << ReadFile(dir_ + "/orvane.log");
        EXPECT_EQ(ReadFile(job_), job) << "the job file was not kept";
        EXPECT_TRUE(WindowGone("Print Preview"));
    }
}

TEST_F(PreviewWindow, XServerThatDiesEndsTheRunWithALineNamingTheDisplay)
{
    std::string window;
    ASSERT_NO_FATAL_FAILURE(OpenPreview(window));
    const std::string job = ReadFile(job_);

    screen_->Stop();
    EXPECT_EQ(orvane_.Wait(20000), 1) << "(-1: did not end)\n" << ReadFile(dir_ + "/orvane.log");
    EXPECT_TRUE(
        OnlyFailureLine(ReadFile(dir_ + "/orvane.log"), "lost the display " + display_ + ": the X server went away."));
    EXPECT_EQ(ReadFile(job_), job) << "the job file was not kept";
}

TEST_F(PreviewWindow, PrintMeetingASilentServerFailsInsideTheWindowWhichStaysOpen)
{
    struct Case {
        const char* name;
        bool silentFromTheStart; // else only once the window is open
    };
    const std::vector<Case> cases = {
        {"the server goes silent while the window is open", false},
        {"the server is silent from the start: the window opens all the same", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string proxyDir = MakeTempDir();
        ASSERT_FALSE(proxyDir.empty());
        ServerProxy server(proxyDir + "/proxy.sock", cups_->Server(),
                           c.silentFromTheStart ? ServerProxy::Mode::Deaf : ServerProxy::Mode::Forward);
        ASSERT_TRUE(server.Listening());
        const size_t jobsBefore = cups_->JobIds().size();
        std::string window;
        ASSERT_NO_FATAL_FAILURE(OpenPreview(window, PreviewJob(), {{"CUPS_SERVER", server.Path()}}));
        std::map<std::string, long> screen;
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen));

        // From now on the server accepts connections and never reads them.
        server.SetMode(ServerProxy::Mode::Deaf);
        const int asked = server.Accepted();
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+p"));
        ASSERT_TRUE(WaitFor([&] { return !Windows("^Orvane$").empty(); }, 60000)) << "no failure message within 60 s:\n"
                                                                                  << ReadFile(dir_ + "/orvane.log");
        EXPECT_TRUE(orvane_.Running());
        EXPECT_GT(server.Accepted(), asked) << "the print did not ask this server";
        EXPECT_EQ(Windows("^Print Preview$"), std::vector<std::string>{window})
            << "the preview window did not stay open";

        ASSERT_NO_FATAL_FAILURE(Key(Windows("^Orvane$").at(0), "Return"));
        ASSERT_TRUE(WaitFor([&] { return Windows("^Orvane$").empty(); }, 20000));
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
        EXPECT_EQ(cups_->JobIds().size(), jobsBefore) << "a job was made";
    }
}

} // namespace
