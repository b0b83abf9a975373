/*
 * Shows laid-out pages in a preview window with print commands, and shows the progress of a print
 * run. SetPages stores the pages and the view asks for them through PaintRequested whenever it has
 * to redraw. Printing itself is left to the OnPrint callback, which gets the choices collected by
 * Settings. FPrinting is set for as long as that callback runs and blocks a second print, the
 * printer setup and closing. Closing the window ends the event loop that ExecUntilClosed runs.
 */
#include "platform/PreviewWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPainter>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QToolBar>
#include <QGraphicsView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>

#include "platform/Application.h"
#include "platform/Signals.h"

namespace orv {

TPreviewWindow::TPreviewWindow()
{
    setWindowTitle(QStringLiteral("Print Preview"));
    // Qt's print support looks for the default printer here, without bounds.
    TPrintSystem::Current().QtLookup([this] { FPrinter = std::make_unique<QPrinter>(); });
    // FPrinter is used from here on, so the lookup must have run its callback before it returned.
    FPrinter->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    // Full page puts the origin at the paper's corner, from which the page's primitives are
    // measured.
    FPrinter->setFullPage(true);
    FPrinter->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);

    FView = new QPrintPreviewWidget(FPrinter.get(), this);
    setCentralWidget(FView);
    connect(FView, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { PaintRequested(p); });
    FView->fitToWidth();

    QToolBar* bar = addToolBar(QStringLiteral("Preview"));
    bar->setMovable(false);
    auto add = [&](const QString& text, QKeySequence key, auto slot) {
        QAction* a = bar->addAction(text);
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add(QStringLiteral("Fit Page"), QKeySequence(), [this] { FView->fitInView(); });
    add(QStringLiteral("100%"), QKeySequence(), [this] { FView->setZoomFactor(1.0); });
    add(QStringLiteral("Page Width"), QKeySequence(), [this] { FView->fitToWidth(); });
    add(QStringLiteral("Zoom In"), QKeySequence::ZoomIn, [this] { FView->zoomIn(); });
    add(QStringLiteral("Zoom Out"), QKeySequence::ZoomOut, [this] { FView->zoomOut(); });
    bar->addSeparator();
    add(QStringLiteral("First"), QKeySequence(Qt::Key_Home), [this] { GoTo(1); });
    add(QStringLiteral("Previous"), QKeySequence(Qt::Key_PageUp),
        [this] { GoTo(std::max(1, FView->currentPage() - 1)); });
    add(QStringLiteral("Next"), QKeySequence(Qt::Key_PageDown),
        [this] { GoTo(std::min(FView->pageCount(), FView->currentPage() + 1)); });
    add(QStringLiteral("Last"), QKeySequence(Qt::Key_End), [this] { GoTo(FView->pageCount()); });
    bar->addSeparator();
    add(QStringLiteral("Printer Setup"), QKeySequence(), [this] { PrinterSetup(); });
    // Print is the one action kept, because UpdateActions switches it separately from the toolbar.
    FPrint = add(QStringLiteral("Print"), QKeySequence::Print, [this] { PrintCommand(); });
    add(QStringLiteral("Close"), QKeySequence(), [this] { close(); });
    UpdateActions();
    // A signal closes the window (a print in progress stops first, by itself).
    if (TSignals* watch = TSignals::Instance())
        connect(watch, &TSignals::caught, this, [this] { close(); });
}

TPreviewWindow::~TPreviewWindow() = default;

// Setting FNavigated stops resizeEvent from returning the view to the first page once the user has
// chosen one.
void TPreviewWindow::GoTo(int page)
{
    FNavigated = true;
    if (page == 1)
        ShowFirstPageTop();
    else
        FView->setCurrentPage(page);
}

void TPreviewWindow::SetPages(std::vector<TPage> pages)
{
    FPages = std::move(pages);
    FReady = true;
    UpdateActions();
    // This makes the view request a repaint, which reads FPages, so the new pages must already be
    // in place.
    FView->updatePreview();
    FView->fitToWidth();
    ShowFirstPageTop();
}

void TPreviewWindow::ShowFirstPageTop()
{
    // The view keeps its scroll position when the window is resized (the
    // window manager's maximising may come after the pages): start at the top.
    FView->setCurrentPage(1);
    // The scrolling view is an inner child of Qt's preview widget, so it is looked up by type; if
    // there is none, choosing page 1 has to do.
    if (auto* view = FView->findChild<QGraphicsView*>())
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
}

void TPreviewWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The zero timer lets the resize finish before the view scrolls. The flag is tested again when
    // it fires because the user may have navigated in between.
    if (!FNavigated)
        QTimer::singleShot(0, this, [this] {
            if (!FNavigated)
                ShowFirstPageTop();
        });
}

void TPreviewWindow::ProcessEvents() { QCoreApplication::processEvents(); }

void TPreviewWindow::ExecUntilClosed()
{
    // The window may have been closed before this call, and then no later close would come to end
    // the loop.
    if (FClosed)
        return;
    QEventLoop loop;
    FLoop = &loop;
    loop.exec();
    // The loop lives on this stack frame, so closeEvent must not find a pointer to it afterwards.
    FLoop = nullptr;
}

void TPreviewWindow::PaintRequested(QPrinter* printer)
{
    QPainter painter;
    if (!painter.begin(printer))
        return;
    const double scale = printer->resolution() / 96.0;
    painter.scale(scale, scale);
    bool first = true;
    for (const TPage& page : FPages) {
        // Beginning the painter already opened the first page, so three pages need two page
        // breaks.
        if (!first)
            printer->newPage();
        first = false;
        PaintPage(painter, page);
    }
    painter.end();
}

// Until a Printer Setup dialog has been accepted, this returns the default settings and ignores
// what FPrinter holds. Page limits are filled in only for a chosen page range.
TPrintSettings TPreviewWindow::Settings() const
{
    TPrintSettings s;
    if (FPrinterChosen) {
        s.printer = FPrinter->printerName().toStdString();
        s.copies = std::max(1, FPrinter->copyCount());
        if (FPrinter->printRange() == QPrinter::PageRange) {
            s.fromPage = FPrinter->fromPage();
            s.toPage = FPrinter->toPage();
        }
    }
    return s;
}

// The dialog edits FPrinter directly and prints nothing; accepting it makes Settings use the
// choice. Cancelling leaves FPrinterChosen as it was.
void TPreviewWindow::PrinterSetup()
{
    if (FPrinting)
        return;
    QPrintDialog dialog(FPrinter.get(), this);
    if (dialog.exec() == QDialog::Accepted) {
        FPrinterChosen = true;
        FView->updatePreview();
    }
}

// Must be called after each change of FReady or FPrinting, since the controls do not follow the
// flags by themselves.
void TPreviewWindow::UpdateActions()
{
    // Printing waits for the first generation and never runs twice at once.
    FPrint->setEnabled(FReady && !FPrinting);
    const auto bars = findChildren<QToolBar*>();
    for (QToolBar* bar : bars)
        bar->setEnabled(!FPrinting);
}

void TPreviewWindow::PrintCommand()
{
    // The callback may process events while it runs, as TProgressWindow::Step does, so a second
    // print command can arrive before the first returns.
    if (FPrinting || !FReady || !OnPrint)
        return;
    FPrinting = true;
    UpdateActions();
    // A failure of this print run ends the run only; the window stays open.
    try {
        OnPrint(Settings());
    } catch (const TInterrupted&) {
        // The print job is cancelled; the window closes and the program ends by the signal.
        FPrinting = false;
        UpdateActions();
        // FPrinting has to be false by now, or closeEvent would refuse this close.
        close();
        return;
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    } catch (...) {
        TApplication::ShowMessage("Printing failed");
    }
    // Reached after success and after a reported failure alike; if the flag stayed set, the
    // toolbar would stay disabled and the window could not be closed.
    FPrinting = false;
    UpdateActions();
}

// While printing, every close is refused, including the one a signal asks for; PrintCommand closes
// the window itself once the interrupted run has unwound.
void TPreviewWindow::closeEvent(QCloseEvent* event)
{
    if (FPrinting) {
        event->ignore();
        return;
    }
    FClosed = true;
    event->accept();
    // FLoop is null when the window closes outside ExecUntilClosed; FClosed then records it for a
    // later call.
    if (FLoop)
        FLoop->quit();
}

void TPreviewWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// Without windows FDialog stays null: Step then only watches for signals and Done does nothing.
TProgressWindow::TProgressWindow()
{
    if (!TApplication::ShowsWindows())
        return;
    // A range of 0 to 0 shows a busy bar without a percentage.
    FDialog = std::make_unique<QProgressDialog>(QStringLiteral("Printing..."), QStringLiteral("Cancel"), 0, 0);
    FDialog->setWindowTitle(QStringLiteral("Orvane"));
    FDialog->setWindowModality(Qt::ApplicationModal);
    // Shows the dialog without Qt's usual delay.
    FDialog->setMinimumDuration(0);
    FDialog->setAutoClose(false);
    FDialog->setAutoReset(false);
    FDialog->show();
    QCoreApplication::processEvents();
}

TProgressWindow::~TProgressWindow() = default;

bool TProgressWindow::Step(int pages, int rows)
{
    // A signal stops the run (and so cancels its print job), unlike the
    // cancel button, which keeps the pages made so far.
    TSignals::ThrowIfCaught();
    if (!FDialog)
        return true;
    // pages counts the finished ones, so 2 pages and 40 rows read "Printing page 3 (40 rows)".
    FDialog->setLabelText(QStringLiteral("Printing page %1 (%2 rows)").arg(pages + 1).arg(rows));
    // A click on Cancel is handled here, so the events must be processed before the answer is
    // read.
    QCoreApplication::processEvents();
    return !FDialog->wasCanceled();
}

void TProgressWindow::Done()
{
    if (FDialog)
        FDialog->hide();
}

} // namespace orv
