// The preview window as a user meets it: a real X server (Xvfb) with a
// window manager (openbox), the program started on a preview job, and the
// window driven from outside with xdotool. Prints go to a private print
// server. Every wait is bounded.
#include <gtest/gtest.h>

#include <QString>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Bytes.h"
#include "support/Background.h"
#include "support/E2e.h"
#include "support/ServerProxy.h"

namespace {

using namespace orv::e2e;

constexpr int kToolTimeoutMs = 20000;
constexpr int kPrintTimeoutMs = 30000;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// A statement job for the preview window (job line 1 "1"). Percent signs in
// the name and the period must come out the same in every print. Twenty
// transactions make two pages.
std::string PreviewJob(int transactions = 20)
{
    std::vector<std::string> customer(18);
    customer[0] = "1";
    customer[4] = Gbk("北京市西城区金融大街1号");
    customer[6] = Gbk("客户%s与%%和50%");
    customer[9] = "880012345678";
    customer[10] = Gbk("示例银行");
    customer[14] = "010-12345678";
    customer[16] = "zhangsan@example.com";
    std::string job = "1\r\n1\r\n50%\r\n%s\r\n" + Record(customer) + "\r\n";
    for (int i = 1; i <= 3; ++i) {
        std::vector<std::string> holding(13);
        holding[0] = "2";
        holding[1] = "00010" + std::to_string(i);
        holding[2] = Gbk("示例货币基金");
        holding[5] = std::to_string(1000 * i) + ".00";
        job += Record(holding) + "\r\n";
    }
    for (int i = 1; i <= transactions; ++i) {
        std::vector<std::string> transaction(17);
        transaction[0] = "3";
        const int day = (i - 1) % 28 + 1;
        transaction[1] = "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
        transaction[8] = Gbk("申购");
        transaction[10] = Gbk("示例成长精选混合型证券投资基金");
        job += Record(transaction) + "\r\n";
    }
    return job;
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

const char* const kOlive = "#808000";  // heading boxes, the banner's rules
const char* const kCream = "#F7F3E6";  // the banner's ground
const char* const kViewGround = "#A0A0A4";  // the preview's ground around the pages

class PreviewWindow : public PrintServerSuite<true> {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "import", "convert"}) {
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

        // Xvfb picks a free display itself and tells its number through a pipe.
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        xvfb_ = Background("Xvfb",
                           {"-displayfd", std::to_string(pipeFds[1]), "-screen", "0",
                            std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                            "-nolisten", "tcp"},
                           {}, dir_ + "/xvfb.log", pipeFds[1]);
        ::close(pipeFds[1]);
        std::string number;
        pollfd fd{pipeFds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (::poll(&fd, 1, 100) > 0) {
                char buffer[32];
                const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                number.append(buffer, size_t(n));
            }
        }
        ::close(pipeFds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start:\n" << ReadFile(dir_ + "/xvfb.log");
        display_ = ":" + number.substr(0, number.find('\n'));

        openbox_ = Background("openbox", {}, {{"DISPLAY", display_}}, dir_ + "/openbox.log");
        const auto managed = [&] {
            return X("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).out.find("window id") != std::string::npos;
        };
        ASSERT_TRUE(WaitFor(managed, 15000))
            << "openbox did not start:\n" << ReadFile(dir_ + "/openbox.log");
    }

    void TearDown() override
    {
        orvane_.Stop();
        openbox_.Stop();
        xvfb_.Stop();
    }

    RunResult X(const std::string& tool, const std::vector<std::string>& args) const
    {
        return RunProgram(tool, args, {{"DISPLAY", display_}}, kToolTimeoutMs);
    }

    // The ids of the visible windows whose title matches `title`.
    std::vector<std::string> Windows(const std::string& title) const
    {
        return Lines(X("xdotool", {"search", "--onlyvisible", "--name", title}).out);
    }

    // Starts the program on a preview job and returns the preview window's
    // id. It prints through `server` (the suite's print server when empty).
    void OpenPreview(std::string& window, const std::string& job = PreviewJob(), const std::string& server = {})
    {
        job_ = WriteTempFile(job);
        ASSERT_FALSE(job_.empty());
        orvane_ = Background(ORVANE_BINARY, {job_},
                             {{"DISPLAY", display_}, {"CUPS_SERVER", server.empty() ? cups_->Server() : server}},
                             dir_ + "/orvane.log");
        ASSERT_TRUE(orvane_.Started());
        ASSERT_TRUE(WaitFor([&] { return !Windows("^Print Preview$").empty(); }, 60000))
            << "no preview window:\n" << ReadFile(dir_ + "/orvane.log");
        const auto ids = Windows("^Print Preview$");
        ASSERT_EQ(ids.size(), 1u);
        window = ids[0];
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
                const bool same = !histogram.empty() && histogram == previous && Count(histogram, kOlive) > 0
                    && (!wanted || wanted(histogram));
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

    // Escape closes the window; the program then deletes the job file and ends well.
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
    Background xvfb_;
    Background openbox_;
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
            return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos
                && state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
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
    ASSERT_NO_FATAL_FAILURE(OpenPreview(window, PreviewJob(60)));  // more than two pages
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
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen, [&](const Screen& s) {
            return Count(s, kViewGround) > Count(in, kViewGround);
        }));
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+minus"));
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen, [&](const Screen& s) { return Count(s, kViewGround) > ground; }));
    }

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

TEST_F(PreviewWindow, PrintMeetingASilentServerFailsInsideTheWindowWhichStaysOpen)
{
    struct Case {
        const char* name;
        bool silentFromTheStart;  // else only once the window is open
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
        ASSERT_NO_FATAL_FAILURE(OpenPreview(window, PreviewJob(), server.Path()));
        std::map<std::string, long> screen;
        ASSERT_NO_FATAL_FAILURE(SettledScreen(screen));

        // From now on the server accepts connections and never reads them.
        server.SetMode(ServerProxy::Mode::Deaf);
        const int asked = server.Accepted();
        ASSERT_NO_FATAL_FAILURE(Key(window, "ctrl+p"));
        ASSERT_TRUE(WaitFor([&] { return !Windows("^Orvane$").empty(); }, 60000))
            << "no failure message within 60 s:\n" << ReadFile(dir_ + "/orvane.log");
        EXPECT_TRUE(orvane_.Running());
        EXPECT_GT(server.Accepted(), asked) << "the print did not ask this server";
        EXPECT_EQ(Windows("^Print Preview$"), std::vector<std::string>{window}) << "the preview window did not stay open";

        ASSERT_NO_FATAL_FAILURE(Key(Windows("^Orvane$").at(0), "Return"));
        ASSERT_TRUE(WaitFor([&] { return Windows("^Orvane$").empty(); }, 20000));
        ASSERT_NO_FATAL_FAILURE(CloseWithEscape(window));
        EXPECT_EQ(cups_->JobIds().size(), jobsBefore) << "a job was made";
    }
}

} // namespace
