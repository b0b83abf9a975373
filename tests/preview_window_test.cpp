// The preview window in-process (offscreen): its commands' icons, keys and
// tooltips, the page and zoom fields, its language, the proposed file name and
// saving the document it shows as a PDF file.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QToolBar>

#include <QFileInfo>
#include <QKeyEvent>
#include <QWheelEvent>

#include <functional>
#include <map>
#include <set>

#include "platform/data/LineStore.h"
#include "platform/engine/DocumentName.h"
#include "platform/system/PreviewWindow.h"
#include "platform/system/ReportRuns.h"
#include "platform/system/Translations.h"
#include "report/StatementReport.h"
#include "support/E2e.h"
#include "support/PreviewPages.h"
#include "support/FakePrinter.h"

using namespace orv;
using namespace orv::e2e;

namespace {

// A statement with a customer record, three holdings and `transactions`
// transaction rows, generated into a document as the preview generates it.
struct Statement {
    LineStore lines;
    StatementReport report;
    PagePlan document;

    explicit Statement(int transactions)
    {
        std::string text =
            "1\r\n1\r\n2026-01-01\r\n2026-06-30\r\n" +
            CustomerLine({{CustomerField::Name, Gbk("张三")}, {CustomerField::FundAccount, "880012345678"}}) + "\r\n";
        for (int i = 1; i <= 3; ++i)
            text += HoldingLine({{HoldingField::FundCode, "00010" + std::to_string(i)},
                                 {HoldingField::FundName, Gbk("示例货币基金")},
                                 {HoldingField::Shares, "1000.00"}}) +
                    "\r\n";
        for (int i = 1; i <= transactions; ++i)
            text += TransactionLine({{TransactionField::Date, "2026-03-01"},
                                     {TransactionField::Kind, Gbk("申购")},
                                     {TransactionField::FundName, Gbk("示例成长混合") + std::to_string(i)}}) +
                    "\r\n";
        lines.SetText(text);
        report.SetJob(JobOf(lines, {}));
        document.fonts = report.Fonts();
        report.Generate([&](Page&& page) { document.pages.push_back(std::move(page)); });
    }
};

// The environment's locale variables, set for one test and put back after it.
class LocaleVariables {
public:
    explicit LocaleVariables(const std::map<std::string, std::string>& values)
    {
        for (const char* name : kNames) {
            if (qEnvironmentVariableIsSet(name))
                saved_[name] = qgetenv(name);
            const auto it = values.find(name);
            if (it == values.end())
                qunsetenv(name);
            else
                qputenv(name, QByteArray::fromStdString(it->second));
        }
    }
    ~LocaleVariables()
    {
        for (const char* name : kNames) {
            const auto it = saved_.find(name);
            if (it == saved_.end())
                qunsetenv(name);
            else
                qputenv(name, it->second);
        }
    }

private:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::map<std::string, QByteArray> saved_;
};

QAction* Command(PreviewWindow& window, const QString& text)
{
    for (QAction* action : window.findChild<QToolBar*>()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QString PageField(PreviewWindow& window) { return window.findChild<QLineEdit*>(QStringLiteral("pageField"))->text(); }
QString ZoomField(PreviewWindow& window)
{
    return window.findChild<QComboBox*>(QStringLiteral("zoomField"))->currentText();
}
// The zoom list's current step (what it opens on, and what a screen reader
// tells as chosen); empty when none is.
QString ZoomStep(PreviewWindow& window)
{
    const auto* zoom = window.findChild<QComboBox*>(QStringLiteral("zoomField"));
    return zoom->currentIndex() < 0 ? QString() : zoom->itemText(zoom->currentIndex());
}

// Types `text` over what the field holds, key by key as a keyboard would, then Enter.
void TypeKeys(QLineEdit* field, const QString& text)
{
    field->selectAll();
    const auto press = [&](int key, const QString& typed) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, typed);
            QCoreApplication::sendEvent(field, &event);
        }
    };
    for (const QChar c : text)
        press(c.toUpper().unicode(), QString(c));
    press(Qt::Key_Return, QStringLiteral("\r"));
}

void TypeInto(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->setText(text);
    field->setModified(true);
    emit field->returnPressed();
}

TEST(SavedFileName, JoinsThePartsAndReplacesWhatCannotStandInAFileName)
{
    const struct {
        QStringList parts;
        QString name;
    } cases[] = {
        {{"对账单", "880012345678", "2026-06-30"}, "对账单_880012345678_2026-06-30.pdf"},
        {{"对账单", "", "2026-06-30"}, "对账单_2026-06-30.pdf"},
        {{"对账单", "  880012345678 ", " "}, "对账单_880012345678.pdf"},
        {{"对账单", "88/00\\12", "2026:06*30?"}, "对账单_88_00_12_2026_06_30_.pdf"},
        {{"a<b>c|d\"e"}, "a_b_c_d_e.pdf"},
        {{QStringLiteral("a\tb") + QChar(0x7F) + "c"}, "a_b_c.pdf"},
        {{"2026.06.30"}, "2026.06.30.pdf"},
        {{"..", ""}, "statement.pdf"},
        {{}, "statement.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileName(c.parts), c.name) << c.parts.join('|').toStdString();
}

// A file system takes names of 255 bytes at most, and IPP job names of 255
// octets: a longer name is cut, on a whole character, so that the file name
// fits (the job name, without ".pdf", then fits too).
TEST(SavedFileName, LongNamesAreCutOnACharacterToFitAFileName)
{
    const QString digits235 = QString(235, QLatin1Char('8'));
    const QString han151 = QString(151, QChar(0x5F20));                                  // 张, 3 bytes each
    const QString rare70 = QString::fromUcs4(std::u32string(70, U'\U00020000').c_str()); // 4 bytes each
    const struct {
        const char* what;
        QStringList parts;
        QString name;
    } cases[] = {
        {"a 235-digit fund account", {"对账单", digits235, "2026-06-30"}, "对账单_" + digits235 + "_2026-.pdf"},
        {"151 Chinese characters", {"对账单", han151, "2026-06-30"}, "对账单_" + QString(80, QChar(0x5F20)) + ".pdf"},
        {"a 4000-byte period end",
         {"对账单", "880012345678", QString(4000, QLatin1Char('2'))},
         "对账单_880012345678_" + QString(228, QLatin1Char('2')) + ".pdf"},
        {"characters beyond U+FFFF stay whole",
         {"对账单", rare70},
         "对账单_" + QString::fromUcs4(std::u32string(60, U'\U00020000').c_str()) + ".pdf"},
        {"exactly 255 bytes stays whole",
         {"对账单", QString(241, QLatin1Char('1'))},
         "对账单_" + QString(241, QLatin1Char('1')) + ".pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = SafeFileName(c.parts);
        EXPECT_EQ(name, c.name);
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_EQ(DocumentName(c.parts) + ".pdf", name);
    }
}

TEST(Language, FollowsTheFirstLocaleVariableSet)
{
    const struct {
        std::map<std::string, std::string> variables;
        bool chinese;
    } cases[] = {
        {{{"LANG", "zh_CN.UTF-8"}}, true},
        {{{"LANG", "zh_TW.UTF-8"}}, true},
        {{{"LANG", "zh"}}, true},
        {{{"LANG", "C"}}, false},
        {{{"LANG", "en_US.UTF-8"}}, false},
        {{}, false},
        {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, false},
        {{{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "C"}}, true},
        {{{"LC_MESSAGES", "zh_CN.GB18030"}, {"LANG", "en_GB.UTF-8"}}, true},
        {{{"LC_MESSAGES", "C"}, {"LANG", "zh_CN.UTF-8"}}, false},
        {{{"LANGUAGE", "zh_CN:en"}, {"LANG", "C"}}, true},
        {{{"LANGUAGE", "en:zh_CN"}, {"LANG", "zh_CN.UTF-8"}}, false},
        {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "zh_HK.UTF-8"}}, true},
    };
    for (const auto& c : cases) {
        const QString name = Translations::LocaleName([&](const char* variable) {
            const auto it = c.variables.find(variable);
            return it == c.variables.end() ? QString() : QString::fromStdString(it->second);
        });
        std::string shown;
        for (const auto& [k, v] : c.variables)
            shown += k + "=" + v + " ";
        EXPECT_EQ(Translations::IsChinese(name), c.chinese) << shown << "-> " << name.toStdString();
    }
}

TEST(PreviewCommands, EachHasASharpIconAKeyAndATooltipNamingIt)
{
    PreviewWindow window;
    const struct {
        const char* text;
        QKeySequence key;
    } cases[] = {
        {"Save as PDF", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"Printer Setup", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {"Print", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"First Page", QKeySequence(Qt::Key_Home)},
        {"Previous Page", QKeySequence(Qt::Key_PageUp)},
        {"Next Page", QKeySequence(Qt::Key_PageDown)},
        {"Last Page", QKeySequence(Qt::Key_End)},
        {"Fit Page", QKeySequence(Qt::Key_F)},
        {"Page Width", QKeySequence(Qt::Key_W)},
        {"Actual Size (100%)", QKeySequence(Qt::CTRL | Qt::Key_0)},
        {"Zoom Out", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {"Zoom In", QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {"Close", QKeySequence(Qt::Key_Escape)},
    };
    int commands = 0;
    for (QAction* action : window.findChild<QToolBar*>()->actions())
        commands += action->isSeparator() || action->text().isEmpty() ? 0 : 1;
    EXPECT_EQ(commands, int(std::size(cases))) << "a command without a case here";

    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QAction* action = Command(window, QString::fromUtf8(c.text));
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->shortcuts().contains(c.key)) << c.key.toString().toStdString();
        EXPECT_TRUE(action->toolTip().contains(c.key.toString(QKeySequence::NativeText)))
            << action->toolTip().toStdString();
        // One icon pixel per screen pixel, on a normal screen and on one that scales by two.
        for (const qreal ratio : {1.0, 2.0}) {
            const QPixmap pixmap = action->icon().pixmap(QSize(24, 24), ratio);
            EXPECT_EQ(pixmap.size(), QSize(24, 24) * ratio) << "ratio " << ratio;
        }
    }
    // Every command's icon is its own.
    std::set<QByteArray> pictures;
    for (const auto& c : cases) {
        const QImage image = Command(window, QString::fromUtf8(c.text))->icon().pixmap(QSize(24, 24)).toImage();
        pictures.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(pictures.size(), std::size(cases));
}

TEST(PreviewFields, FollowTheViewAndTakeATypedPageOrZoom)
{
    Statement statement(60);
    const int pages = int(statement.document.pages.size());
    ASSERT_GE(pages, 3);
    PreviewWindow window;
    window.resize(1000, 800);
    window.show();
    // While the pages come, the field counts those so far; print, save and
    // printer setup wait for the statement whole.
    window.BeginPages(statement.document.fonts);
    for (int added = 1; added <= 2; ++added) {
        window.AddPage(statement.document.pages[size_t(added - 1)]);
        window.ProcessEvents();
        EXPECT_EQ(PageField(window), QStringLiteral("1 / %1+").arg(added));
        EXPECT_EQ(Command(window, "Next Page")->isEnabled(), added > 1);
        for (const char* waits : {"Print", "Save as PDF", "Printer Setup"})
            EXPECT_FALSE(Command(window, waits)->isEnabled()) << waits;
    }
    for (int added = 3; added <= pages; ++added)
        window.AddPage(statement.document.pages[size_t(added - 1)]);
    window.EndPages();
    window.ProcessEvents();
    const QString of = QStringLiteral(" / %1").arg(pages);
    EXPECT_EQ(PageField(window), "1" + of);
    for (const char* whole : {"Print", "Save as PDF", "Printer Setup"})
        EXPECT_TRUE(Command(window, whole)->isEnabled()) << whole;

    // Each step, then the page field it must leave.
    const struct {
        const char* step;
        std::function<void()> run;
        QString page;
    } steps[] = {
        {"next", [&] { Command(window, "Next Page")->trigger(); }, "2" + of},
        {"last", [&] { Command(window, "Last Page")->trigger(); }, QString::number(pages) + of},
        {"previous", [&] { Command(window, "Previous Page")->trigger(); }, QString::number(pages - 1) + of},
        {"first", [&] { Command(window, "First Page")->trigger(); }, "1" + of},
        {"typed 2", [&] { TypeInto(window.findChild<QLineEdit*>("pageField"), "2"); }, "2" + of},
        {"typed beyond the end", [&] { TypeInto(window.findChild<QLineEdit*>("pageField"), "99"); }, "2" + of},
        {"typed 0", [&] { TypeInto(window.findChild<QLineEdit*>("pageField"), "0"); }, "2" + of},
        {"typed text", [&] { TypeInto(window.findChild<QLineEdit*>("pageField"), "x"); }, "2" + of},
        {"typed 3 / 9", [&] { TypeInto(window.findChild<QLineEdit*>("pageField"), "3 / 9"); }, "3" + of},
        {"scrolled to the top", [&] { window.View()->SetCurrentPage(1); }, "1" + of},
    };
    for (const auto& s : steps) {
        s.run();
        window.ProcessEvents();
        EXPECT_EQ(PageField(window), s.page) << s.step;
        EXPECT_EQ(window.View()->CurrentPage(), s.page.section(' ', 0, 0).toInt()) << s.step;
    }
    // On the first page there is nothing before it; on the last nothing after it.
    EXPECT_FALSE(Command(window, "Previous Page")->isEnabled());
    EXPECT_TRUE(Command(window, "Next Page")->isEnabled());
    Command(window, "Last Page")->trigger();
    EXPECT_FALSE(Command(window, "Next Page")->isEnabled());
    EXPECT_TRUE(Command(window, "Previous Page")->isEnabled());

    // The wheel scrolls through the pages, and the page field follows.
    Command(window, "First Page")->trigger();
    QWidget* viewport = window.View()->viewport();
    auto wheel = [&](Qt::KeyboardModifiers modifiers, int delta) {
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &event);
        window.ProcessEvents();
    };
    for (int notch = 0; notch < 500 && window.View()->CurrentPage() == 1; ++notch)
        wheel(Qt::NoModifier, -120);
    EXPECT_EQ(window.View()->CurrentPage(), 2);
    EXPECT_EQ(PageField(window), "2" + of);

    auto percent = [&] { return QStringLiteral("%1%").arg(std::lround(window.View()->ZoomFactor() * 100)); };
    EXPECT_EQ(ZoomField(window), percent());
    const QString pageWidth = ZoomField(window);
    Command(window, "Zoom In")->trigger();
    EXPECT_EQ(ZoomField(window), percent());
    EXPECT_GT(ZoomField(window).chopped(1).toInt(), pageWidth.chopped(1).toInt());
    Command(window, "Actual Size (100%)")->trigger();
    EXPECT_EQ(ZoomField(window), "100%");
    EXPECT_EQ(ZoomStep(window), "100%");
    // A percentage from 10 to 1000 is taken as typed, whether or not the
    // list has it, and never completed from the list ("15" is not "150%").
    // The list's current step is the zoom, or none when the list lacks it.
    auto* zoom = window.findChild<QComboBox*>("zoomField");
    const struct {
        QString typed, shown, step;
    } typings[] = {
        {"150", "150%", "150%"}, {"33%", "33%", ""},  {"250%", "250%", ""},   {"1000", "1000%", ""},
        {"15", "15%", ""},       {"20", "20%", ""},   {"10", "10%", ""},      {"75 %", "75%", "75%"},
        {"abc", "75%", "75%"},   {"5", "75%", "75%"}, {"1001", "75%", "75%"}, {"200%", "200%", "200%"},
    };
    for (const auto& t : typings) {
        TypeKeys(zoom->lineEdit(), t.typed);
        window.ProcessEvents();
        EXPECT_EQ(ZoomField(window), t.shown) << t.typed.toStdString();
        EXPECT_EQ(ZoomField(window), percent()) << t.typed.toStdString();
        EXPECT_EQ(ZoomStep(window), t.step) << t.typed.toStdString();
    }
    // Chosen from the list.
    zoom->setCurrentIndex(zoom->findText("50%"));
    emit zoom->textActivated(zoom->currentText());
    EXPECT_EQ(percent(), "50%");
    // Ctrl with the wheel zooms, and the zoom field follows.
    wheel(Qt::ControlModifier, 120);
    EXPECT_EQ(ZoomField(window), percent());
    EXPECT_GT(ZoomField(window).chopped(1).toInt(), 50);
    wheel(Qt::ControlModifier, -120);
    wheel(Qt::ControlModifier, -120);
    EXPECT_EQ(ZoomField(window), percent());
    EXPECT_LT(ZoomField(window).chopped(1).toInt(), 50);
    Command(window, "Page Width")->trigger();
    window.ProcessEvents();
    EXPECT_EQ(ZoomField(window), pageWidth);
}

TEST(PreviewLanguage, ChineseForAChineseLocale)
{
    const struct {
        const char* lang;
        const char* title;
        const char* save;
        const char* saveTip;
        const char* qtCancel; // from Qt's own translations
    } cases[] = {
        {"zh_CN.UTF-8", "打印预览", "另存为 PDF", "另存为 PDF（Ctrl+S）", "取消"},
        {"C", "Print Preview", "Save as PDF", "Save as PDF (Ctrl+S)", "Cancel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        LocaleVariables locale(std::map<std::string, std::string>{{"LANG", c.lang}});
        Translations translations;
        EXPECT_EQ(translations.Install(), std::string_view(c.lang).substr(0, 2) == "zh");
        PreviewWindow window;
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.title));
        QAction* save = Command(window, QString::fromUtf8(c.save));
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->toolTip(), QString::fromUtf8(c.saveTip));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.qtCancel));
    }
}

class PreviewSave : public ::testing::Test {
protected:
    static void SetUpTestSuite() { statement_ = new Statement(60); }
    static void TearDownTestSuite()
    {
        delete statement_;
        statement_ = nullptr;
    }
    void SetUp() override
    {
        test::ShowDocument(window_, statement_->document);
        dir_ = QString::fromStdString(MakeTempDir());
        ASSERT_FALSE(dir_.isEmpty());
    }
    QStringList Folder() const { return QDir(dir_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); }

    inline static Statement* statement_ = nullptr;
    PreviewWindow window_;
    QString dir_;
};

TEST_F(PreviewSave, WritesThePagesOfAPrintRun)
{
    const QString path = dir_ + QStringLiteral("/对账单_880012345678_2026-06-30.pdf");
    QString error;
    ASSERT_TRUE(window_.SaveAs(path, error)) << error.toStdString();
    EXPECT_EQ(Folder(), QStringList{QFileInfo(path).fileName()}) << "a temporary file was left";

    // The same statement printed: its preparation runs again and the text comes out the same, page by page.
    test::FakePrintSystem printer;
    const RunOutcome outcome = Print(statement_->report, printer, LookUpDefaultPrinter(printer));
    ASSERT_EQ(outcome.kind, RunOutcome::Done) << outcome.text;
    ASSERT_EQ(printer.jobs.size(), 1u);
    const std::string printed = WriteTempFile(printer.jobs[0].toStdString(), "printed.pdf");
    const std::string saved = QFile::encodeName(path).toStdString();
    const int pages = int(statement_->document.pages.size());
    ASSERT_EQ(PdfPages(saved), pages);
    ASSERT_EQ(PdfPages(printed), pages);
    for (int page = 1; page <= pages; ++page) {
        EXPECT_EQ(PdfText(saved, page), PdfText(printed, page)) << "page " << page;
        EXPECT_NE(PdfText(saved, page).find("示例成长混合"), std::string::npos) << "page " << page;
    }
}

TEST_F(PreviewSave, WritesTheProposedFileOfTheLongestName)
{
    const QString name = SafeFileName({"对账单", QString(151, QChar(0x5F20)), QString(4000, QLatin1Char('2'))});
    QString error;
    ASSERT_TRUE(window_.SaveAs(dir_ + "/" + name, error)) << error.toStdString();
    EXPECT_EQ(Folder(), QStringList{name});
}

TEST_F(PreviewSave, FailsLeavingNoFileAndAnEarlierFileAsItWas)
{
    ASSERT_TRUE(QDir(dir_).mkdir("folder"));
    QFile earlier(dir_ + "/earlier.pdf");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("kept");
    earlier.close();

    for (const QString& target : {dir_ + "/missing/statement.pdf", dir_ + "/folder"}) {
        SCOPED_TRACE(target.toStdString());
        QString error;
        EXPECT_FALSE(window_.SaveAs(target, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Folder(), (QStringList{"earlier.pdf", "folder"}));
        EXPECT_TRUE(QDir(dir_ + "/folder").isEmpty());
    }
    // Replacing a file: it is whole before and after.
    QString error;
    ASSERT_TRUE(window_.SaveAs(dir_ + "/earlier.pdf", error)) << error.toStdString();
    EXPECT_EQ(PdfPages(QFile::encodeName(dir_ + "/earlier.pdf").toStdString()), int(statement_->document.pages.size()));
    EXPECT_EQ(Folder(), (QStringList{"earlier.pdf", "folder"}));
}

} // namespace
