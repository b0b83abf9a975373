// The windows as a screen reader reads them: the program runs on a virtual
// display with a window manager and a D-Bus session, with Qt's AT-SPI bridge
// on, and tests/support/read_windows.py reads it through AT-SPI (pyatspi) as
// Orca would, pressing keys with xdotool. In English and in Chinese.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "support/E2e.h"
#include "support/StatementJobs.h"
#include "support/VirtualDisplay.h"

// Texts in failures as text.
void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }

namespace {

using namespace orv::e2e;

const char* const kPython = "/usr/bin/python3"; // Debian's, where python3-pyatspi is

struct Language {
    const char* lang;
    const char* pageField;
    const char* zoomField;
    const char* firstPage; // the page area's name as the window opens
    const char* nextPage;  // after Page Down
    const char* save;      // a command
    const char* ok;        // a message's button
    const char* bar;       // the progress bar
    const char* cancel;
};

const Language kLanguages[] = {
    {"C", "Page", "Zoom", "Page 1 of 4", "Page 2 of 4", "Save as PDF", "OK", "Pages printed", "Cancel"},
    {"zh_CN.UTF-8", "页码", "缩放", "第 1 页，共 4 页", "第 2 页，共 4 页", "另存为 PDF", "确定", "已打印页数", "取消"},
};

QString Q(const char* text) { return QString::fromUtf8(text); }

// The objects a screen reader can land on that have no name: every showing
// object that takes the focus must have one, by itself or by a label.
std::string Unnamed(const QJsonArray& nodes)
{
    std::string unnamed;
    for (const auto& value : nodes) {
        const QJsonObject node = value.toObject();
        if (node["showing"].toBool() && node["focusable"].toBool() && node["name"].toString().isEmpty() &&
            node["labelledBy"].toArray().isEmpty())
            unnamed += " " + node["role"].toString().toStdString() + " at " + node["path"].toString().toStdString();
    }
    return unnamed;
}

QJsonObject Node(const QJsonArray& nodes, const QString& role, const QString& name)
{
    for (const auto& value : nodes) {
        const QJsonObject node = value.toObject();
        if (node["role"].toString() == role && node["name"].toString() == name)
            return node;
    }
    return {};
}

// Events by the role and name of the object that sent them.
int EventsFrom(const QJsonArray& events, const QString& role, const QString& name = {})
{
    return int(std::count_if(events.begin(), events.end(), [&](const QJsonValue& e) {
        const QJsonArray event = e.toArray();
        return event[1].toString() == role && (name.isEmpty() || event[2].toString() == name);
    }));
}

class ScreenReader : public PrintServerSuite<true> {
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "dbus-run-session"}) {
            if (detail::FindProgram(tool).find('/') == std::string::npos) {
                missing_ = tool;
                return;
            }
        }
        if (RunProgram(kPython, {"-c", "import pyatspi"}, {}, 60000).exitCode != 0) {
            missing_ = "python3-pyatspi";
            return;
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
        screen_ = std::make_unique<VirtualDisplay>(dir_, 1280, 1024);
        ASSERT_FALSE(screen_->Display().empty()) << screen_->Why();
    }

    void TearDown() override { screen_.reset(); }

    // Runs the program on `job` in a language and reads its windows (scenario
    // "preview" or "print"); what read_windows.py wrote.
    QJsonObject Read(const std::string& scenario, const std::string& job, const char* lang)
    {
        const std::string folder = MakeTempDir();
        const std::string jobFile = folder + "/job.txt";
        const std::string out = dir_ + "/read.json";
        QFile::remove(QString::fromStdString(out));
        QFile file(QString::fromStdString(jobFile));
        if (!file.open(QIODevice::WriteOnly) || file.write(job.data(), qint64(job.size())) != qint64(job.size()))
            return {};
        file.close();
        const RunResult run =
            RunProgram("dbus-run-session",
                       {"--", kPython, std::string(ORVANE_SOURCE_DIR) + "/tests/support/read_windows.py", scenario,
                        ORVANE_BINARY, jobFile, out},
                       {{"DISPLAY", screen_->Display()},
                        {"CUPS_SERVER", cups_->Server()},
#ifdef ORVANE_TEST_SANITIZED
                        // Qt 6.4's accessibility bridge leaves a few of its
                        // objects at exit, now and then; the program's own
                        // leaks are looked for in every other test.
                        {"ASAN_OPTIONS", "abort_on_error=0:detect_leaks=0"},
#endif
                        {"LANGUAGE", ""},
                        {"LC_ALL", ""},
                        {"LC_MESSAGES", ""},
                        {"LANG", lang}},
                       240000);
        const QJsonObject read = QJsonDocument::fromJson(ReadFile(out).c_str()).object();
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(read.isEmpty()) << run.err;
        err_ = run.err;
        return read;
    }

    inline static std::string missing_;
    std::string dir_;
    std::string err_; // what the reader and the program said on stderr, last read
    std::unique_ptr<VirtualDisplay> screen_;
};

TEST_F(ScreenReader, PreviewAndItsMessageNameEveryControlAndTabReachesEveryCommand)
{
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.lang);
        const QJsonObject read = Read("preview", StatementJobFor("张三", 45, true), language.lang);
        ASSERT_FALSE(read.isEmpty());
        const QJsonArray preview = read["preview"].toArray();
        EXPECT_EQ(Unnamed(preview), "");

        // The fields by their own names; the zoom field's name is its value, so a label names it.
        EXPECT_FALSE(Node(preview, "text", Q(language.pageField)).isEmpty());
        EXPECT_FALSE(Node(preview, "text", Q(language.zoomField)).isEmpty()) << "the zoom field's text";
        const auto zoom = std::find_if(preview.begin(), preview.end(),
                                       [](const QJsonValue& n) { return n["role"].toString() == "combo box"; });
        ASSERT_NE(zoom, preview.end());
        // (Qt 6.4 names it by its text, the zoom; a later Qt may take the label's name.)
        const QString zoomName = zoom->toObject()["name"].toString();
        EXPECT_TRUE(zoomName.endsWith('%') || zoomName == Q(language.zoomField)) << zoomName.toStdString();
        EXPECT_EQ(zoom->toObject()["labelledBy"].toArray(), QJsonArray{Q(language.zoomField)});

        // Every command tells its keys, and Tab reaches every one that can be used.
        std::set<QString> commands;
        for (const auto& value : preview) {
            const QJsonObject node = value.toObject();
            if (node["role"].toString() != "push button" || !node["showing"].toBool())
                continue;
            EXPECT_FALSE(node["keys"].toString().isEmpty()) << node["name"].toString().toStdString();
            if (node["enabled"].toBool())
                commands.insert(node["name"].toString());
        }
        EXPECT_EQ(commands.size(), 12u) << "13 commands, Previous Page off on page 1";
        EXPECT_EQ(Node(preview, "push button", Q(language.save))["keys"].toString(), "Ctrl+S");
        std::set<QString> reached;
        const QJsonArray tabs = read["tabs"].toArray();
        for (const auto& tab : tabs)
            reached.insert(tab[1].toString());
        for (const QString& command : commands)
            EXPECT_TRUE(reached.count(command)) << "Tab does not reach " << command.toStdString();
        EXPECT_TRUE(reached.count(Q(language.pageField))) << "Tab does not reach the page field";
        EXPECT_TRUE(reached.count(zoom->toObject()["name"].toString())) << "Tab does not reach the zoom field";
        ASSERT_FALSE(tabs.isEmpty());
        EXPECT_EQ(tabs.last()[1].toString(), Q(language.firstPage)) << "Tab comes round to the pages";

        // The page area says which page is shown and gives its text; a key
        // that changes the page is told once by each object it changes.
        EXPECT_EQ(read["pages"].toVariant().toStringList(), (QStringList{Q(language.firstPage), Q(language.nextPage)}));
        EXPECT_TRUE(read["pageText"].toString().contains(Q("申购"))) << read["pageText"].toString().toStdString();
        const QJsonArray keyEvents = read["keyEvents"].toArray();
        EXPECT_LE(EventsFrom(keyEvents, "text", Q(language.pageField)), 2)
            << "one change: its old text out, the new in";
        EXPECT_LE(EventsFrom(keyEvents, "filler", Q(language.nextPage)), 2) << "its name and its text";
        EXPECT_LE(keyEvents.size(), 12);

        // A failed save's message: named, with its button; the save dialog
        // behind it is gone, not sending events to the screen reader.
        const QJsonArray message = read["message"].toArray();
        EXPECT_EQ(Unnamed(message), "");
        EXPECT_FALSE(Node(message, "push button", Q(language.ok)).isEmpty());
        EXPECT_LE(read["messageEvents"].toArray().size(), 2);
        EXPECT_EQ(read["status"].toInt(), 0) << err_;
    }
}

// A 40,000-transaction print (long enough to still be printing when the
// reader, looking every tenth of a second, has read its window): its
// progress window named, its bar holding the pages done of the pages known,
// and a few hundred events for the whole print rather than one a row.
TEST_F(ScreenReader, ProgressWindowNamesItsBarAndTellsAFewTimesASecond)
{
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.lang);
        const QJsonObject read = Read("print", StatementJobFor("张三", 40000), language.lang);
        ASSERT_FALSE(read.isEmpty());
        EXPECT_EQ(read["status"].toInt(), 0) << err_;
        const QJsonArray progress = read["progress"].toArray();
        ASSERT_FALSE(progress.isEmpty()) << "no progress window was read";
        EXPECT_EQ(Unnamed(progress), "");
        EXPECT_FALSE(Node(progress, "push button", Q(language.cancel)).isEmpty());
        const QJsonObject bar = Node(progress, "progress bar", Q(language.bar));
        ASSERT_FALSE(bar.isEmpty()) << "no bar named " << language.bar;
        const QJsonArray value = bar["value"].toArray();
        ASSERT_EQ(value.size(), 2);
        EXPECT_GE(value[1].toDouble(), 1) << "no pages known";
        EXPECT_LE(value[0].toDouble(), value[1].toDouble());

        const QJsonArray events = read["events"].toArray();
        EXPECT_GT(EventsFrom(events, "progress bar"), 0) << "the bar never moved";
        EXPECT_LT(events.size(), 300);
    }
}

} // namespace
