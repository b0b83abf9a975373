#include "platform/system/PreviewWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinterInfo>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <cmath>

#include "platform/data/Bytes.h"
#include "platform/engine/DocumentPainter.h"
#include "platform/engine/PdfDocument.h"
#include "platform/print/Signals.h"
#include "platform/system/Application.h"

namespace orv {

namespace {

// The desktop theme's icon of that name, or our own drawing of it.
QIcon ToolIcon(const char* name)
{
    QIcon own;
    const QString base = QStringLiteral(":/icons/") + QLatin1String(name);
    own.addFile(base + QStringLiteral(".png"), QSize(24, 24));
    own.addFile(base + QStringLiteral("@2x.png"), QSize(48, 48));
    return QIcon::fromTheme(QLatin1String(name), own);
}

const int kZoomSteps[] = {25, 50, 75, 100, 125, 150, 200, 300, 400};

// Passes writes on to a file whole or not at all. A file device reports a
// write cut short by a full disk as a shorter count, not as an error, and the
// PDF writer does not look at the count: here the rest is tried again, so the
// disk's own error comes out and stays.
class TWholeWrites : public QIODevice {
public:
    explicit TWholeWrites(QFileDevice& file) : FFile(file) { open(QIODevice::WriteOnly); }
    bool Failed() const { return FFailed; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        for (qint64 done = 0; done < length && !FFailed;) {
            const qint64 written = FFile.write(data + done, length - done);
            if (written <= 0)
                FFailed = true;
            else
                done += written;
        }
        return FFailed ? -1 : length;
    }

private:
    QFileDevice& FFile;
    bool FFailed = false;
};

} // namespace

QString DocumentName(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    QString name = kept.join(QLatin1Char('_'));
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c == QChar(0x7F) || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    // A name of dots only would mean a folder.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("statement");
    return name;
}

QString SafeFileName(const QStringList& parts) { return DocumentName(parts) + QStringLiteral(".pdf"); }

TPreviewWindow::TPreviewWindow(TPrintSystem* printSystem)
{
    // Callers and operators look for this caption: it is the same in every language.
    setWindowTitle(QStringLiteral("Print Preview"));
    // Qt's print support looks for the default printer here, without bounds.
    const auto makePrinter = [this] { FPrinter = std::make_unique<QPrinter>(); };
    if (printSystem)
        printSystem->QtLookup(makePrinter);
    else
        makePrinter();
    SetUpA4(*FPrinter);
    FPrinter->setFullPage(true);
    FPrinter->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);

    FView = new QPrintPreviewWidget(FPrinter.get(), this);
    setCentralWidget(FView);
    connect(FView, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { PaintRequested(p); });
    connect(FView, &QPrintPreviewWidget::previewChanged, this, [this] { UpdatePosition(); });
    if (auto* view = FView->findChild<QGraphicsView*>()) {
        view->viewport()->installEventFilter(this);
        for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()}) {
            connect(bar, &QScrollBar::valueChanged, this, [this] { UpdatePosition(); });
            connect(bar, &QScrollBar::rangeChanged, this, [this] { UpdatePosition(); });
        }
    }
    FView->fitToWidth();
    BuildToolBar();
    UpdateActions();
    UpdatePosition();
    // A signal closes the window (a print in progress stops first, by itself).
    if (TSignals* watch = TSignals::Instance())
        connect(watch, &TSignals::caught, this, [this] { close(); });
}

TPreviewWindow::~TPreviewWindow() = default;

QAction* TPreviewWindow::AddCommand(const char* iconName, const QString& text, const QList<QKeySequence>& keys,
                                    const std::function<void()>& run)
{
    auto* action = new QAction(ToolIcon(iconName), text, this);
    action->setShortcuts(keys);
    action->setToolTip(keys.isEmpty() ? text
                                      : tr("%1 (%2)").arg(text, keys.first().toString(QKeySequence::NativeText)));
    connect(action, &QAction::triggered, this, [run] { run(); });
    addAction(action); // its keys work wherever the focus is in the window
    return action;
}

void TPreviewWindow::BuildToolBar()
{
    QToolBar* bar = addToolBar(tr("Preview"));
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setMovable(false);
    bar->setIconSize(QSize(24, 24));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    FSave = AddCommand("document-save", tr("Save as PDF"), {QKeySequence::Save}, [this] { SaveCommand(); });
    bar->addAction(FSave);
    bar->addAction(AddCommand("document-page-setup", tr("Printer Setup"),
                              {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)}, [this] { PrinterSetup(); }));
    FPrint = AddCommand("document-print", tr("Print"), {QKeySequence::Print}, [this] { PrintCommand(); });
    bar->addAction(FPrint);
    bar->addSeparator();

    FFirst = AddCommand("go-first", tr("First Page"),
                        {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_Home)}, [this] { GoTo(1); });
    FPrevious = AddCommand("go-previous", tr("Previous Page"), {QKeySequence(Qt::Key_PageUp)},
                           [this] { GoTo(std::max(1, FView->currentPage() - 1)); });
    FNext = AddCommand("go-next", tr("Next Page"), {QKeySequence(Qt::Key_PageDown)},
                       [this] { GoTo(std::min(FView->pageCount(), FView->currentPage() + 1)); });
    FLast = AddCommand("go-last", tr("Last Page"), {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_End)},
                       [this] { GoTo(FView->pageCount()); });
    FPageField = new QLineEdit(bar);
    FPageField->setObjectName(QStringLiteral("pageField"));
    FPageField->setAlignment(Qt::AlignCenter);
    FPageField->setFixedWidth(FPageField->fontMetrics().horizontalAdvance(QStringLiteral("0000 / 0000")) + 16);
    FPageField->setToolTip(tr("Page shown and page count: type a page number and press Enter to go there (%1)")
                               .arg(QKeySequence(Qt::CTRL | Qt::Key_L).toString(QKeySequence::NativeText)));
    FPageField->installEventFilter(this);
    connect(FPageField, &QLineEdit::returnPressed, this, [this] { PageTyped(); });
    connect(FPageField, &QLineEdit::editingFinished, this, [this] { UpdatePosition(); });
    auto* goToPage = new QAction(this);
    goToPage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(goToPage, &QAction::triggered, this, [this] {
        FPageField->setFocus(Qt::ShortcutFocusReason);
        FPageField->selectAll();
    });
    addAction(goToPage);
    bar->addAction(FFirst);
    bar->addAction(FPrevious);
    bar->addWidget(FPageField);
    bar->addAction(FNext);
    bar->addAction(FLast);
    bar->addSeparator();

    bar->addAction(AddCommand("zoom-fit-best", tr("Fit Page"), {QKeySequence(Qt::Key_F)},
                              [this] { Zoom([this] { FView->fitInView(); }); }));
    bar->addAction(AddCommand("zoom-fit-width", tr("Page Width"), {QKeySequence(Qt::Key_W)},
                              [this] { Zoom([this] { FView->fitToWidth(); }); }));
    bar->addAction(AddCommand("zoom-original", tr("Actual Size (100%)"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                              [this] { Zoom([this] { FView->setZoomFactor(1.0); }); }));
    bar->addAction(AddCommand("zoom-out", tr("Zoom Out"), {QKeySequence::ZoomOut},
                              [this] { Zoom([this] { FView->zoomOut(); }); }));
    FZoomField = new QComboBox(bar);
    FZoomField->setObjectName(QStringLiteral("zoomField"));
    FZoomField->setEditable(true);
    FZoomField->setInsertPolicy(QComboBox::NoInsert);
    for (int step : kZoomSteps)
        FZoomField->addItem(QStringLiteral("%1%").arg(step));
    FZoomField->setMinimumContentsLength(5);
    FZoomField->setToolTip(tr("Zoom: choose or type a percentage and press Enter"));
    FZoomField->installEventFilter(this); // the keys typed into its text come to it
    connect(FZoomField, &QComboBox::textActivated, this, [this](const QString& text) { ZoomTyped(text); });
    bar->addWidget(FZoomField);
    bar->addAction(AddCommand("zoom-in", tr("Zoom In"), {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                              [this] { Zoom([this] { FView->zoomIn(); }); }));
    bar->addSeparator();

    bar->addAction(AddCommand("window-close", tr("Close"), {QKeySequence(Qt::Key_Escape), QKeySequence::Close},
                              [this] { close(); }));
}

void TPreviewWindow::Zoom(const std::function<void()>& change)
{
    change();
    UpdatePosition();
}

void TPreviewWindow::GoTo(int page)
{
    FNavigated = true;
    if (page == 1)
        ShowFirstPageTop();
    else
        FView->setCurrentPage(page);
    UpdatePosition();
}

void TPreviewWindow::PageTyped()
{
    // "7", "7 / 12" and " 7" all mean page 7; anything else leaves the view where it is.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^\\s*(\\d+)")).match(FPageField->text());
    bool ok = false;
    const int page = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    if (ok && page >= 1 && page <= FView->pageCount())
        GoTo(page);
    FPageField->setModified(false);
    UpdatePosition();
    FView->setFocus();
}

void TPreviewWindow::ZoomTyped(const QString& text)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*%?\\s*$")).match(text);
    if (match.hasMatch()) {
        const double percent = match.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        if (percent >= 10 && percent <= 1000)
            FView->setZoomFactor(percent / 100.0);
    }
    UpdatePosition();
    FView->setFocus();
}

void TPreviewWindow::UpdatePosition()
{
    if (!FPageField)
        return;
    const int count = FView->pageCount();
    const int current = count > 0 ? FView->currentPage() : 0;
    // What the user is typing stays until Enter or leaving the field.
    if (!(FPageField->hasFocus() && FPageField->isModified()))
        FPageField->setText(count > 0 ? QStringLiteral("%1 / %2").arg(current).arg(count) : QString());
    if (!FZoomField->hasFocus() && !FZoomField->lineEdit()->hasFocus())
        FZoomField->setEditText(QStringLiteral("%1%").arg(std::lround(FView->zoomFactor() * 100)));
    // First and last page stay at hand: they also go back to the top of the page in view.
    const bool moving = FReady && !FPrinting && count > 0;
    FFirst->setEnabled(moving);
    FPrevious->setEnabled(moving && current > 1);
    FNext->setEnabled(moving && current < count);
    FLast->setEnabled(moving);
}

void TPreviewWindow::SetDocument(TDocument document)
{
    FDocument = std::move(document);
    FReady = true;
    UpdateActions();
    FView->updatePreview();
    FView->fitToWidth();
    ShowFirstPageTop();
    UpdatePosition();
}

void TPreviewWindow::ShowFirstPageTop()
{
    // The view keeps its scroll position when the window is resized (the
    // window manager's maximising may come after the pages): start at the top.
    FView->setCurrentPage(1);
    if (auto* view = FView->findChild<QGraphicsView*>())
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
}

void TPreviewWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!FNavigated)
        QTimer::singleShot(0, this, [this] {
            if (!FNavigated)
                ShowFirstPageTop();
        });
}

bool TPreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Esc in the page or zoom field drops what was typed there and goes back
    // to the pages; only outside them does it close the window.
    const bool keyEvent = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if ((watched == FPageField || watched == FZoomField) && keyEvent &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // not a shortcut here: the key press follows
            return true;
        }
        FPageField->setModified(false);
        FView->setFocus();
        UpdatePosition();
        return true;
    }
    // Ctrl with the wheel zooms, as in every document viewer; the plain wheel scrolls.
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int delta = wheel->angleDelta().y();
            if (delta > 0)
                Zoom([this] { FView->zoomIn(); });
            else if (delta < 0)
                Zoom([this] { FView->zoomOut(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TPreviewWindow::ProcessEvents() { QCoreApplication::processEvents(); }

void TPreviewWindow::ExecUntilClosed()
{
    if (FClosed)
        return;
    QEventLoop loop;
    FLoop = &loop;
    loop.exec();
    FLoop = nullptr;
}

void TPreviewWindow::PaintRequested(QPrinter* printer)
{
    if (!FDocument.fonts)
        return; // nothing generated yet
    // Called from inside the preview widget's event handling: no failure may leave here.
    try {
        PaintDocument(*printer, FDocument);
    } catch (const std::exception& e) {
        TApplication::ShowException(e);
    }
}

TPrintSettings TPreviewWindow::Settings() const
{
    TPrintSettings s;
    if (FPrinterChosen) {
        s.printer = FPrinter->printerName().toStdString();
        s.copies = std::max(1, FPrinter->copyCount());
        if (s.copies > 1)
            s.collate = FPrinter->collateCopies();
        // A printer that prints on one side only shows no duplex choice: its
        // queue's default stays.
        if (QPrinterInfo::printerInfo(FPrinter->printerName()).supportedDuplexModes().size() > 1) {
            switch (FPrinter->duplex()) {
            case QPrinter::DuplexNone:
                s.sides = TSides::OneSided;
                break;
            case QPrinter::DuplexAuto: // the long edge of a portrait page
            case QPrinter::DuplexLongSide:
                s.sides = TSides::TwoSidedLongEdge;
                break;
            case QPrinter::DuplexShortSide:
                s.sides = TSides::TwoSidedShortEdge;
                break;
            }
        }
        if (FPrinter->printRange() == QPrinter::PageRange) {
            s.fromPage = FPrinter->fromPage();
            s.toPage = FPrinter->toPage();
        }
    }
    return s;
}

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

void TPreviewWindow::UpdateActions()
{
    // Printing and saving wait for the first generation; nothing runs while printing.
    FPrint->setEnabled(FReady && !FPrinting);
    FSave->setEnabled(FReady && !FPrinting);
    const auto bars = findChildren<QToolBar*>();
    for (QToolBar* bar : bars)
        bar->setEnabled(!FPrinting);
    UpdatePosition();
}

void TPreviewWindow::PrintCommand()
{
    if (FPrinting || !FReady || !OnPrint)
        return;
    FPrinting = true;
    UpdateActions();
    // A failure of this print run ends the run only; the window stays open.
    const TRunOutcome outcome = OnPrint(Settings());
    if (outcome.kind == TRunOutcome::Interrupted) {
        // The print job is cancelled; the window closes and the program ends by the signal.
        FPrinting = false;
        UpdateActions();
        close();
        return;
    }
    if (outcome.kind == TRunOutcome::Failed)
        TApplication::ShowMessage(outcome.text);
    else if (outcome.kind == TRunOutcome::NoPrinter)
        TApplication::ShowMessage("There is no printer installed");
    FPrinting = false;
    UpdateActions();
}

void TPreviewWindow::SaveCommand()
{
    if (FPrinting || !FReady)
        return;
    QFileDialog dialog(this, tr("Save as PDF"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(tr("PDF files (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (!FSuggestedFile.isEmpty()) {
        const QFileInfo suggested(FSuggestedFile);
        dialog.setDirectory(suggested.absolutePath());
        dialog.selectFile(suggested.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();

    QString error;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = SaveAs(path, error);
    QGuiApplication::restoreOverrideCursor();
    if (!saved)
        TApplication::ShowMessage(
            tr("The statement could not be saved as %1: %2").arg(QDir::toNativeSeparators(path), error).toStdString());
}

bool TPreviewWindow::SaveAs(const QString& path, QString& error) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    TWholeWrites whole(file);
    try {
        whole.write(PdfOf(FDocument, FInfo));
    } catch (const std::exception& e) {
        file.cancelWriting();
        error = MessageText(e.what());
        return false;
    }
    if (whole.Failed()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

void TPreviewWindow::closeEvent(QCloseEvent* event)
{
    if (FPrinting) {
        event->ignore();
        return;
    }
    FClosed = true;
    event->accept();
    if (FLoop)
        FLoop->quit();
}

} // namespace orv
