// The preview's pages (offscreen): packed and unpacked exactly, pictures
// decoded at the size shown, the view drawing the page asked for at the zoom
// shown while the pages still come and once they are all there, and a
// preview that shows its pages as they are composed and is closed or
// signalled while it composes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QToolBar>
#include <csignal>
#include <cstring>
#include <map>

#include "platform/data/LineStore.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/LargeImage.h"
#include "platform/engine/Pictures.h"
#include "platform/run/Signals.h"
#include "platform/system/PageStore.h"
#include "platform/system/PreviewWindow.h"
#include "platform/system/ReportRuns.h"
#include "platform/system/ScreenPictures.h"
#include "report/StatementReport.h"
#include "support/FakePrinter.h"
#include "support/PreviewPages.h"
#include "support/StatementJobs.h"

using namespace orv;
using namespace orv::e2e;

namespace {

// A preview job of `transactions` rows; row i confirms "i.25" shares, so every page differs.
std::string LongJob(int transactions)
{
    return "1\r\n1\r\n20240101\r\n20241231\r\n" +
           CustomerLine({{CustomerField::Name, Gbk("张三")}, {CustomerField::FundAccount, "880012345678"}}) + "\r\n" +
           HoldingAndTransactionRecords(transactions, true);
}

struct Statement {
    LineStore lines;
    StatementReport report;
    PagePlan document;

    explicit Statement(int transactions)
    {
        lines.SetText(LongJob(transactions));
        report.SetJob(JobOf(lines, {}));
        document.fonts = report.Fonts();
        report.Generate([&](Page&& page) { document.pages.push_back(std::move(page)); });
    }
};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every field of every primitive and band, coordinates to the bit.
::testing::AssertionResult SamePage(const Page& a, const Page& b)
{
    if (a.number != b.number || a.bands.size() != b.bands.size() || a.prims.size() != b.prims.size())
        return ::testing::AssertionFailure() << "number, band or primitive count differs";
    for (size_t i = 0; i < a.bands.size(); ++i) {
        if (a.bands[i].band != b.bands[i].band || a.bands[i].type != b.bands[i].type ||
            a.bands[i].top != b.bands[i].top)
            return ::testing::AssertionFailure() << "band " << i << " differs";
    }
    for (size_t i = 0; i < a.prims.size(); ++i) {
        const Primitive& p = a.prims[i];
        const Primitive& q = b.prims[i];
        if (p.kind != q.kind || p.font != q.font || p.role != q.role || p.part != q.part || p.color != q.color ||
            p.text != q.text || p.picture != q.picture || !SameBits(p.rect.x(), q.rect.x()) ||
            !SameBits(p.rect.y(), q.rect.y()) || !SameBits(p.rect.width(), q.rect.width()) ||
            !SameBits(p.rect.height(), q.rect.height()))
            return ::testing::AssertionFailure() << "primitive " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST(PageStore, GivesBackEveryPageExactly)
{
    Statement statement(60);
    ASSERT_GE(statement.document.pages.size(), 3u);
    const auto picture = Picture::FromImage(QImage(4, 4, QImage::Format_RGB32));

    // Pages a statement does not make: texts of every kind, pictures and
    // none, coordinates no table shares, and more distinct coordinates than
    // one and two bytes can number.
    auto prim = [](Primitive::Kind kind, QRectF rect, QString text = {}) {
        Primitive p;
        p.kind = kind;
        p.font = 3;
        p.color = qRgb(1, 2, 3);
        p.rect = rect;
        p.text = std::move(text);
        return p;
    };
    Page odd;
    odd.number = 7;
    odd.bands = {{"", BandType::PageFooter, -5}, {"名称", BandType::GroupHeader, 2970}};
    odd.prims = {prim(Primitive::Text, {-0.1, 1e-300, 0, -3}, {}),
                 prim(Primitive::Text, {1, 2, 3, 4}, QStringLiteral("caf\u00e9 \u00ff")),
                 prim(Primitive::Text, {1, 2, 3, 4}, QStringLiteral("示例") + QString::fromUcs4(U"\U00020000") + "x"),
                 prim(Primitive::Image, {0.5, 0.25, 7.125, 9}),
                 prim(Primitive::Image, {0.5, 0.25, 7.125, 9}),
                 prim(Primitive::Outline, {1.0 / 3, 2.0 / 3, 1e9, 4})};
    odd.prims[4].picture = picture;
    // What each is in the statement's structure, and a picture's words.
    odd.prims[1].role = Role::Cell;
    odd.prims[1].part = 255;
    odd.prims[4].role = Role::Figure;
    odd.prims[4].part = 2;
    odd.prims[4].text = QStringLiteral("风险提示 risk");
    Page wide;
    for (int i = 0; i < 20000; ++i)
        wide.prims.push_back(prim(Primitive::Fill, {i + 0.5, i + 0.25, i + 0.125, i + 0.0625}));
    Page small = wide;
    small.prims.resize(50);
    Page middle = wide;
    middle.prims.resize(2000);

    std::vector<Page> pages = statement.document.pages;
    for (const Page* page : {&odd, &small, &middle, &wide, &odd, &small})
        pages.push_back(*page);
    PageStore store(statement.document.fonts);
    // Pages are read back while more are added, as the preview shows them
    // while the rest are composed: from what was written out already and
    // from what still waits to be (the wide page is written out at once).
    for (size_t i = 0; i < pages.size(); ++i) {
        store.Add(pages[i]);
        ASSERT_EQ(store.Count(), int(i + 1));
        EXPECT_TRUE(SamePage(store.PageAt(int(i)), pages[i])) << "page " << i << " just added";
        EXPECT_TRUE(SamePage(store.PageAt(0), pages[0])) << "page 0 after page " << i;
    }
    EXPECT_EQ(store.Fonts(), statement.document.fonts);
    for (int i = 0; i < store.Count(); ++i)
        EXPECT_TRUE(SamePage(store.PageAt(i), pages[size_t(i)])) << "page " << i;
    // Moved (as a window takes a new document), it keeps every page.
    PageStore moved = std::move(store);
    EXPECT_TRUE(SamePage(moved.PageAt(moved.Count() - 1), pages.back()));
}

TEST(PageStore, SaysWhyItCannotKeepPagesWhereTemporaryFilesGo)
{
    Statement statement(1);
    const QByteArray before = qgetenv("TMPDIR");
    qputenv("TMPDIR", "/nonexistent/orvane-folder");
    PageStore store(statement.document.fonts);
    try {
        store.Add(statement.document.pages.front());
        ADD_FAILURE() << "a page was kept in a folder that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot keep the preview's pages in /nonexistent/orvane-folder: No such file or directory");
    }
    if (before.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", before);
    EXPECT_EQ(store.Count(), 0);
}

// The average of each `block` x `block` square of `image` (smaller at the right and bottom edges).
QImage BlockAverages(const QImage& image, int block)
{
    const int w = (image.width() + block - 1) / block;
    const int h = (image.height() + block - 1) / block;
    QImage out(w, h, QImage::Format_RGB32);
    for (int by = 0; by < h; ++by) {
        for (int bx = 0; bx < w; ++bx) {
            long r = 0, g = 0, b = 0, n = 0;
            for (int y = by * block; y < std::min(image.height(), (by + 1) * block); ++y) {
                for (int x = bx * block; x < std::min(image.width(), (bx + 1) * block); ++x) {
                    const QRgb c = image.pixel(x, y);
                    r += qRed(c);
                    g += qGreen(c);
                    b += qBlue(c);
                    ++n;
                }
            }
            out.setPixel(bx, by, qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n)));
        }
    }
    return out;
}

TEST(ScreenPictures, DecodeTheStoredRowsAsQtDecodesTheFileAndAverageThemDown)
{
    for (const char* name :
         {"banner", "logo", "notice-important", "notice-risk", "icon-holdings", "icon-transactions"}) {
        SCOPED_TRACE(name);
        const auto picture = ReportPicture(QString::fromLatin1(name), QString());
        ASSERT_FALSE(picture->Rows().isEmpty());
        const QImage whole = picture->Image();
        const QSize size(picture->Width(), picture->Height());
        // Every filter type PNG has comes back to the same pixels as Qt's decoder gives.
        EXPECT_EQ(ReducedImage(*picture, size), whole);
        // Asked for a little less than a quarter: blocks of four, each its average.
        EXPECT_EQ(ReducedImage(*picture, size / 4 - QSize(1, 1)), BlockAverages(whole, 4));
        // Never less than asked for, so the screen scales down, never up.
        const QImage reduced = ReducedImage(*picture, QSize(size.width() / 3 + 1, size.height() / 3 + 1));
        EXPECT_GE(reduced.width(), size.width() / 3 + 1);
        EXPECT_GE(reduced.height(), size.height() / 3 + 1);
    }
    // A picture made in memory has no stored rows: its own pixels.
    QImage own(10, 6, QImage::Format_RGB32);
    own.fill(qRgb(10, 20, 30));
    EXPECT_EQ(ReducedImage(*Picture::FromImage(own), QSize(3, 3)), own);
}

// Whether a mapping that starts at `start` is in this process.
bool Mapped(const void* start)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray prefix = QByteArray::number(reinterpret_cast<quintptr>(start), 16) + '-';
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

// Page images and decoded pictures live in memory mapped for them alone:
// each is an image like any other, a copy written to leaves it as it was,
// and its memory goes with the last image that holds it.
TEST(ScreenPictures, LargeImagesAreImagesWhoseMemoryGoesWithThem)
{
    struct Case {
        QSize size;
        QImage::Format format;
    };
    const Case cases[] = {
        {{1, 1}, QImage::Format_RGB32},
        {{1191, 1684}, QImage::Format_RGB32}, // an A4 page at 144 dpi: several huge pages and a tail
        {{333, 7}, QImage::Format_RGB888},    // lines that are not whole words
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        QImage image = LargeImage(c.size, c.format);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image.format(), c.format);
        EXPECT_EQ(image.bytesPerLine(), QImage(c.size, c.format).bytesPerLine());
        const void* const memory = image.constBits();
        EXPECT_TRUE(Mapped(memory));
        image.fill(Qt::white);
        image.setPixelColor(c.size.width() - 1, c.size.height() - 1, Qt::red);
        EXPECT_EQ(image.constBits(), memory) << "written in place";

        const QColor before = image.pixelColor(0, 0);
        QImage copy = image;
        copy.setPixelColor(0, 0, Qt::blue);
        EXPECT_EQ(copy.pixelColor(0, 0), QColor(Qt::blue));
        EXPECT_EQ(image.pixelColor(0, 0), before);
        EXPECT_EQ(image.pixelColor(c.size.width() - 1, c.size.height() - 1), QColor(Qt::red));

        QImage shared = image; // a second holder of the same memory
        image = QImage();
        EXPECT_TRUE(Mapped(memory));
        shared = QImage();
        EXPECT_FALSE(Mapped(memory)) << "its memory stayed mapped";
    }
    EXPECT_TRUE(LargeImage(QSize(0, 5), QImage::Format_RGB32).isNull());
}

QAction* Command(PreviewWindow& window, const QString& text)
{
    for (QAction* action : window.findChild<QToolBar*>()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Page `number` of `document` painted alone as the view paints it: at its
// scale, on white, its pictures at the size they show.
QImage PaintedAlone(const PagePlan& document, int number, const PageView& view)
{
    const double scale = view.ZoomFactor() * view.logicalDpiY() / kLayoutDpi;
    Page page = document.pages[size_t(number - 1)];
    ScreenPictures pictures;
    for (Primitive& p : page.prims) {
        if (p.kind == Primitive::Image && p.picture)
            p.picture = pictures.For(
                p.picture, QSize(int(std::ceil(p.rect.width() * scale)), int(std::ceil(p.rect.height() * scale))));
    }
    const QRect rect = view.PageRect(number);
    QImage image(rect.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    PaintPage(painter, page, *document.fonts, PageBackground::BlankPaper);
    painter.end();
    return image;
}

TEST(PreviewView, DrawsThePageAskedForAtTheZoomShown)
{
    Statement statement(600);
    const int pages = int(statement.document.pages.size());
    ASSERT_GT(pages, 20);
    PreviewWindow window;
    window.resize(1000, 800);
    window.show();
    window.BeginPages(statement.document.fonts);
    PageView* view = window.View();
    auto* field = window.findChild<QLineEdit*>(QStringLiteral("pageField"));

    // The pages are looked at while the rest are still being added, as the
    // preview shows them while it composes, and once the statement is whole.
    const struct {
        const char* zoom;
        int page;
        int added; // the pages the window has been given by then
    } cases[] = {
        {"Page Width", 2, 3},
        {"Zoom In", pages / 2, pages / 2 + 1},
        {"Page Width", pages - 7, pages},
        {"Zoom In", pages / 2, pages},
        {"Fit Page", 3, pages},
        {"Zoom Out", pages, pages},
        {"Page Width", 1, pages},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zoom) + ", page " + std::to_string(c.page) + " of " + std::to_string(c.added));
        while (window.PageCount() < c.added)
            window.AddPage(statement.document.pages[size_t(window.PageCount())]);
        if (c.added == pages)
            window.EndPages();
        window.ProcessEvents();
        Command(window, QString::fromLatin1(c.zoom))->trigger();
        // Typed into the page field, as a user goes to a page.
        field->setFocus();
        field->setText(QString::number(c.page));
        field->setModified(true);
        emit field->returnPressed();
        window.ProcessEvents();
        ASSERT_EQ(view->CurrentPage(), c.page);

        const QImage shot = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect page = view->PageRect(c.page);
        const QRect shown = page & view->viewport()->rect();
        ASSERT_GT(shown.height(), view->viewport()->height() / 3) << "little of the page is in view";
        const QRect within = shown.translated(-page.topLeft());
        const QImage wanted = PaintedAlone(statement.document, c.page, *view).copy(within);
        EXPECT_EQ(shot.copy(shown), wanted);
        // The pages around it look different: the comparison tells them apart.
        const int other = c.page > 1 ? c.page - 1 : 2;
        EXPECT_NE(shot.copy(shown), PaintedAlone(statement.document, other, *view).copy(within));
    }
}

TEST(PreviewSignal, ClosesADialogOpenOverTheWindowAndThenTheWindow)
{
    // A dialog's own loop would otherwise hold the run until someone closed it.
    Statement statement(20);
    Signals watch;
    PreviewWindow window;
    window.show();
    test::ShowDocument(window, statement.document);
    bool dialogOpen = false;
    QTimer::singleShot(0, &window, [&] { window.SaveCommand(); });
    QTimer::singleShot(50, &window, [&] {
        dialogOpen = QApplication::activeModalWidget() != nullptr;
        ::raise(SIGTERM);
    });
    // Bounded: should the dialog stay, it is closed here and the test fails.
    bool leftOpen = false;
    QTimer::singleShot(20000, &window, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            leftOpen = true;
            modal->close();
        }
        window.close();
    });
    window.ExecUntilClosed();
    EXPECT_TRUE(dialogOpen) << "the save dialog was not open when the signal came";
    EXPECT_FALSE(leftOpen);
    EXPECT_TRUE(window.Closed());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

PreviewWindow* OpenPreviewWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<PreviewWindow*>(w))
            return window;
    }
    return nullptr;
}

TEST(PreviewRun, ShowsPagesAsTheyComeAndEndsAtTheStatementsPageCount)
{
    constexpr int kRows = 2000;
    const int pages = int(Statement(kRows).document.pages.size());
    LineStore lines;
    lines.SetText(LongJob(kRows));
    StatementReport report;
    report.SetJob(JobOf(lines, {}));
    test::FakePrintSystem printer;

    // Halfway through composing: the pages so far are shown and can be
    // moved about in; what needs the statement whole waits for it.
    QString halfway;
    std::map<QString, bool> enabledHalfway;
    int rows = 0;
    report.BandNamed("transactionRows")->printsHere = [&](const RowsPrinted&) {
        if (++rows == kRows / 2) {
            if (PreviewWindow* window = OpenPreviewWindow()) {
                halfway = window->findChild<QLineEdit*>(QStringLiteral("pageField"))->text();
                for (const char* command : {"Print", "Save as PDF", "Printer Setup", "Next Page", "Last Page"})
                    enabledHalfway[QString::fromLatin1(command)] =
                        Command(*window, QString::fromLatin1(command))->isEnabled();
            }
        }
        return true;
    };
    // Once the statement is whole (Print is ready), what the page field says; then the window is closed.
    QString whole;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        PreviewWindow* window = OpenPreviewWindow();
        if (window && Command(*window, QStringLiteral("Print"))->isEnabled()) {
            whole = window->findChild<QLineEdit*>(QStringLiteral("pageField"))->text();
            window->close();
        }
    });
    poll.start(10);
    // Bounded: a window that never became whole is closed here and the test fails.
    QTimer::singleShot(120000, [] {
        if (PreviewWindow* window = OpenPreviewWindow())
            window->close();
    });
    const RunOutcome outcome = Preview(report, printer, LookUpDefaultPrinter(printer), QString());
    EXPECT_EQ(outcome.kind, RunOutcome::Done);

    const QRegularExpressionMatch sofar = QRegularExpression(QStringLiteral("^1 / (\\d+)\\+$")).match(halfway);
    ASSERT_TRUE(sofar.hasMatch()) << halfway.toStdString();
    EXPECT_GT(sofar.captured(1).toInt(), 1);
    EXPECT_LT(sofar.captured(1).toInt(), pages);
    EXPECT_EQ(enabledHalfway, (std::map<QString, bool>{{"Print", false},
                                                       {"Save as PDF", false},
                                                       {"Printer Setup", false},
                                                       {"Next Page", true},
                                                       {"Last Page", true}}));
    EXPECT_EQ(whole, QStringLiteral("1 / %1").arg(pages));
}

class PreviewComposing : public ::testing::Test {
protected:
    void SetUp() override
    {
        lines.SetText(LongJob(kRows));
        report.SetJob(JobOf(lines, {}));
        // Counts the transaction rows as they are composed; a row always prints.
        report.BandNamed("transactionRows")->printsHere = [this](const orv::RowsPrinted&) {
            ++rows;
            if (rows == kActAt && act)
                act();
            return true;
        };
    }

    static constexpr int kRows = 20000; // about a thousand pages
    static constexpr int kActAt = 100;
    LineStore lines;
    StatementReport report;
    test::FakePrintSystem printer;
    int rows = 0;
    std::function<void()> act;
};

TEST_F(PreviewComposing, ASignalEndsTheRunAtTheNextRow)
{
    Signals watch;
    act = [] { ::raise(SIGTERM); };
    const RunOutcome outcome = Preview(report, printer, LookUpDefaultPrinter(printer), QString());
    EXPECT_EQ(outcome.kind, RunOutcome::Interrupted);
    EXPECT_LE(rows, kActAt + 1) << "composing went on after the signal";
    EXPECT_TRUE(printer.jobs.empty());
}

TEST_F(PreviewComposing, EscClosesTheWindowAndEndsTheRunBeforeThePagesAreDone)
{
    // The window's Close command (Esc), given while the pages are composed:
    // it reaches the window when composing next lets events through.
    act = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<PreviewWindow*>(w))
                QMetaObject::invokeMethod(Command(*window, QStringLiteral("Close")), "trigger", Qt::QueuedConnection);
        }
    };
    const RunOutcome outcome = Preview(report, printer, LookUpDefaultPrinter(printer), QString());
    EXPECT_EQ(outcome.kind, RunOutcome::Done);
    EXPECT_LT(rows, kRows) << "composing went on to the end";
    EXPECT_GT(rows, kActAt);
}

} // namespace
