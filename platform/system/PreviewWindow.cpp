#include "platform/system/PreviewWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <cmath>

#include "platform/data/Bytes.h"
#include "platform/engine/Canvas.h"
#include "platform/run/Signals.h"
#include "platform/system/Accessibility.h"
#include "platform/system/SavedPdf.h"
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

} // namespace

PreviewWindow::PreviewWindow(PrintSystem* printSystem) : printerChoice_(printSystem)
{
    setWindowTitle(tr("Print Preview"));
    view_ = new PageView(this);
    setCentralWidget(view_);
    connect(view_, &PageView::ViewChanged, this, [this] { UpdatePosition(); });
    view_->viewport()->installEventFilter(this);
    view_->FitToWidth();
    BuildToolBar();
    UpdateActions();
    UpdatePosition();
    // A signal closes the window (a print in progress stops first, by
    // itself), and any dialog open over it: a dialog runs a loop of its own
    // that would hold the end of the run until someone closed it.
    if (Signals* watch = Signals::Instance())
        connect(watch, &Signals::caught, this, [this] {
            CloseDialogs();
            close();
        });
}

PreviewWindow::~PreviewWindow() = default;

QAction* PreviewWindow::AddCommand(const char* iconName, const QString& text, const QList<QKeySequence>& keys,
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

void PreviewWindow::BuildToolBar()
{
    QToolBar* bar = addToolBar(tr("Preview"));
    bar->setObjectName(QStringLiteral("previewToolBar"));
    bar->setMovable(false);
    bar->setIconSize(QSize(24, 24));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    MarkCommandBar(bar);

    save_ = AddCommand("document-save", tr("Save as PDF"), {QKeySequence::Save}, [this] { SaveCommand(); });
    bar->addAction(save_);
    setup_ = AddCommand("document-page-setup", tr("Printer Setup"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
                        [this] { PrinterSetup(); });
    bar->addAction(setup_);
    print_ = AddCommand("document-print", tr("Print"), {QKeySequence::Print}, [this] { PrintCommand(); });
    bar->addAction(print_);
    bar->addSeparator();

    first_ = AddCommand("go-first", tr("First Page"),
                        {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_Home)}, [this] { GoTo(1); });
    previous_ = AddCommand("go-previous", tr("Previous Page"), {QKeySequence(Qt::Key_PageUp)},
                           [this] { GoTo(std::max(1, view_->CurrentPage() - 1)); });
    next_ = AddCommand("go-next", tr("Next Page"), {QKeySequence(Qt::Key_PageDown)},
                       [this] { GoTo(std::min(view_->PageCount(), view_->CurrentPage() + 1)); });
    last_ = AddCommand("go-last", tr("Last Page"), {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_End)},
                       [this] { GoTo(view_->PageCount()); });
    pageField_ = new QLineEdit(bar);
    pageField_->setObjectName(QStringLiteral("pageField"));
    pageField_->setAlignment(Qt::AlignCenter);
    pageField_->setFixedWidth(pageField_->fontMetrics().horizontalAdvance(QStringLiteral("0000 / 0000")) + 16);
    pageField_->setToolTip(tr("Page shown and page count: type a page number and press Enter to go there (%1)")
                               .arg(QKeySequence(Qt::CTRL | Qt::Key_L).toString(QKeySequence::NativeText)));
    pageField_->setAccessibleName(tr("Page"));
    pageField_->installEventFilter(this);
    connect(pageField_, &QLineEdit::returnPressed, this, [this] { PageTyped(); });
    connect(pageField_, &QLineEdit::editingFinished, this, [this] { UpdatePosition(); });
    auto* goToPage = new QAction(this);
    goToPage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(goToPage, &QAction::triggered, this, [this] {
        pageField_->setFocus(Qt::ShortcutFocusReason);
        pageField_->selectAll();
    });
    addAction(goToPage);
    bar->addAction(first_);
    bar->addAction(previous_);
    bar->addWidget(pageField_);
    bar->addAction(next_);
    bar->addAction(last_);
    bar->addSeparator();

    bar->addAction(AddCommand("zoom-fit-best", tr("Fit Page"), {QKeySequence(Qt::Key_F)},
                              [this] { Zoom([this] { view_->FitInView(); }); }));
    bar->addAction(AddCommand("zoom-fit-width", tr("Page Width"), {QKeySequence(Qt::Key_W)},
                              [this] { Zoom([this] { view_->FitToWidth(); }); }));
    bar->addAction(AddCommand("zoom-original", tr("Actual Size (100%)"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                              [this] { Zoom([this] { view_->SetZoomFactor(1.0); }); }));
    bar->addAction(AddCommand("zoom-out", tr("Zoom Out"), {QKeySequence::ZoomOut},
                              [this] { Zoom([this] { view_->ZoomOut(); }); }));
    zoomField_ = new QComboBox(bar);
    zoomField_->setObjectName(QStringLiteral("zoomField"));
    zoomField_->setEditable(true);
    zoomField_->setInsertPolicy(QComboBox::NoInsert);
    for (int step : kZoomSteps)
        zoomField_->addItem(QStringLiteral("%1%").arg(step));
    zoomField_->setMinimumContentsLength(5);
    zoomField_->setToolTip(tr("Zoom: choose or type a percentage and press Enter"));
    // A typed percentage is taken as typed: completing "15" to "150%" from
    // the list would zoom to what was not asked for. Enter in the text takes
    // it, whether or not the list has it; choosing from the list takes that.
    zoomField_->setCompleter(nullptr);
    zoomField_->installEventFilter(this); // the keys typed into its text come to it
    connect(zoomField_->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { ZoomTyped(zoomField_->lineEdit()->text()); });
    connect(zoomField_, &QComboBox::textActivated, this, [this](const QString& text) { ZoomTyped(text); });
    // A screen reader names an editable combo box by its text, which here is
    // the zoom: the name comes from a label it is labelled by, never shown
    // (the toolbar has no room for it), and its text field says it as well.
    auto* zoomLabel = new QLabel(tr("Zoom"), bar);
    zoomLabel->setBuddy(zoomField_);
    zoomLabel->hide();
    zoomField_->lineEdit()->setAccessibleName(tr("Zoom"));
    bar->addWidget(zoomField_);
    bar->addAction(AddCommand("zoom-in", tr("Zoom In"), {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                              [this] { Zoom([this] { view_->ZoomIn(); }); }));
    bar->addSeparator();

    bar->addAction(AddCommand("window-close", tr("Close"), {QKeySequence(Qt::Key_Escape), QKeySequence::Close},
                              [this] { close(); }));
    // Tab goes from the pages to the page and zoom fields, as before the
    // commands could take the focus, and on through the commands.
    MakeCommandsReachable(bar, {view_, pageField_, zoomField_});
}

void PreviewWindow::Zoom(const std::function<void()>& change)
{
    change();
    UpdatePosition();
}

void PreviewWindow::GoTo(int page)
{
    navigated_ = true;
    if (page == 1)
        ShowFirstPageTop();
    else
        view_->SetCurrentPage(page);
    UpdatePosition();
}

void PreviewWindow::PageTyped()
{
    // "7", "7 / 12" and " 7" all mean page 7; anything else leaves the view where it is.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^\\s*(\\d+)")).match(pageField_->text());
    bool ok = false;
    const int page = match.hasMatch() ? match.captured(1).toInt(&ok) : 0;
    if (ok && page >= 1 && page <= view_->PageCount())
        GoTo(page);
    pageField_->setModified(false);
    UpdatePosition();
    view_->setFocus();
}

void PreviewWindow::ZoomTyped(const QString& text)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^\\s*(\\d+(?:[.,]\\d+)?)\\s*%?\\s*$")).match(text);
    if (match.hasMatch()) {
        const double zoom = match.captured(1).replace(QLatin1Char(','), QLatin1Char('.')).toDouble() / 100;
        // Enter on a percentage the list has comes here twice (the text and
        // the list's item): the second asks for the zoom shown already.
        if (zoom >= PageView::kMinZoom && zoom <= PageView::kMaxZoom && std::abs(zoom - view_->ZoomFactor()) > 1e-9)
            view_->SetZoomFactor(zoom);
    }
    UpdatePosition();
    view_->setFocus();
}

void PreviewWindow::UpdatePosition()
{
    if (!pageField_)
        return;
    const int count = view_->PageCount();
    const int current = count > 0 ? view_->CurrentPage() : 0;
    // What the user is typing stays until Enter or leaving the field. A
    // field is set only when its text changes: each setting is an event
    // for a screen reader, and a key changes the view more than once.
    const QString position = count == 0 ? QString()
                             : ready_
                                 ? QStringLiteral("%1 / %2").arg(current).arg(count)
                                 : tr("%1 / %2+", "page shown / pages so far, more to come").arg(current).arg(count);
    if (!(pageField_->hasFocus() && pageField_->isModified()) && pageField_->text() != position)
        pageField_->setText(position);
    const QString zoom = QStringLiteral("%1%").arg(std::lround(view_->ZoomFactor() * 100));
    if (!zoomField_->hasFocus() && !zoomField_->lineEdit()->hasFocus()) {
        // The list's current step is the zoom, or none when the zoom is not
        // one of its steps: the list opens on it, and a screen reader tells
        // it as the chosen step (Qt 6.8 also as the focused item of the
        // closed list). Left on the first step, it would say 25%.
        const int step = zoomField_->findText(zoom);
        if (step != zoomField_->currentIndex())
            zoomField_->setCurrentIndex(step);
        if (zoomField_->currentText() != zoom)
            zoomField_->setEditText(zoom);
    }
    // First and last page stay at hand: they also go back to the top of the
    // page in view. The pages composed so far can be moved about in.
    const bool moving = !printing_ && count > 0;
    first_->setEnabled(moving);
    previous_->setEnabled(moving && current > 1);
    next_->setEnabled(moving && current < count);
    last_->setEnabled(moving);
}

void PreviewWindow::BeginPages(std::shared_ptr<const FontTable> fonts)
{
    view_->SetPages(nullptr);
    pages_ = PageStore(std::move(fonts));
    ready_ = false;
    UpdateActions();
    view_->SetPages(&pages_);
}

void PreviewWindow::AddPage(const Page& page)
{
    pages_.Add(page);
    view_->PagesAdded();
    if (pages_.Count() == 1) {
        view_->FitToWidth();
        ShowFirstPageTop();
    }
    UpdatePosition();
}

void PreviewWindow::EndPages()
{
    // Qt's printer is made once the statement is whole, as the commands
    // that use it are enabled, not before the first page shows.
    printerChoice_.Prepare();
    ready_ = true;
    UpdateActions();
}

void PreviewWindow::ShowFirstPageTop()
{
    // The view keeps its scroll position when the window is resized (the
    // window manager's maximising may come after the pages): start at the top.
    view_->SetCurrentPage(1);
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->minimum());
}

void PreviewWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!navigated_)
        QTimer::singleShot(0, this, [this] {
            if (!navigated_)
                ShowFirstPageTop();
        });
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Esc in the page or zoom field drops what was typed there and goes back
    // to the pages; only outside them does it close the window.
    const bool keyEvent = event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress;
    if ((watched == pageField_ || watched == zoomField_) && keyEvent &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // not a shortcut here: the key press follows
            return true;
        }
        pageField_->setModified(false);
        view_->setFocus();
        UpdatePosition();
        return true;
    }
    // Ctrl with the wheel zooms, as in every document viewer; the plain wheel scrolls.
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int delta = wheel->angleDelta().y();
            if (delta > 0)
                Zoom([this] { view_->ZoomIn(); });
            else if (delta < 0)
                Zoom([this] { view_->ZoomOut(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void PreviewWindow::ProcessEvents() { QCoreApplication::processEvents(); }

void PreviewWindow::CloseDialogs()
{
    // Innermost first; each one's own loop ends as it is rejected.
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == this)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break; // it would not go: leave it rather than loop
    }
}

void PreviewWindow::ExecUntilClosed()
{
    if (closed_)
        return;
    QEventLoop loop;
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
}

PrintSettings PreviewWindow::Settings() const { return printerChoice_.Settings(); }

void PreviewWindow::PrinterSetup()
{
    if (printing_)
        return;
    try {
        // What is shown does not change: every print is A4 from the same pages.
        printerChoice_.Choose(this);
    } catch (const std::exception& e) {
        Application::ShowMessage(FailureText(e));
    }
}

void PreviewWindow::UpdateActions()
{
    // Printing and saving wait for the statement whole; nothing runs while printing.
    print_->setEnabled(ready_ && !printing_);
    save_->setEnabled(ready_ && !printing_);
    setup_->setEnabled(ready_ && !printing_);
    const auto bars = findChildren<QToolBar*>();
    for (QToolBar* bar : bars)
        bar->setEnabled(!printing_);
    UpdatePosition();
}

void PreviewWindow::PrintCommand()
{
    if (printing_ || !ready_ || !onPrint)
        return;
    printing_ = true;
    UpdateActions();
    // A failure of this print run, or its cancel, ends the run only; the
    // window stays open.
    const RunOutcome outcome = onPrint(Settings());
    if (outcome.kind == RunOutcome::Interrupted) {
        // The print job is cancelled; the window closes and the program ends by the signal.
        printing_ = false;
        UpdateActions();
        close();
        return;
    }
    if (outcome.kind == RunOutcome::Failed)
        Application::ShowMessage(outcome.text);
    else if (outcome.kind == RunOutcome::NoPrinter)
        Application::ShowMessage("There is no printer installed");
    printing_ = false;
    UpdateActions();
    // A signal that came while the failure was shown: the window was not to be closed then.
    if (Signals::Caught() != 0)
        close();
}

void PreviewWindow::SaveCommand()
{
    if (printing_ || !ready_)
        return;
    QString path;
    {
        // Gone before the file is written: a hidden file dialog still
        // watches its folder, and its folder box keeps telling a screen
        // reader of changes while a failure's message is open.
        QFileDialog dialog(this, tr("Save as PDF"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(tr("PDF files (*.pdf)"));
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        if (!suggestedFile_.isEmpty()) {
            const QFileInfo suggested(suggestedFile_);
            dialog.setDirectory(suggested.absolutePath());
            dialog.selectFile(suggested.fileName());
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        path = dialog.selectedFiles().constFirst();
    }

    QString error;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool saved = SaveAs(path, error);
    QGuiApplication::restoreOverrideCursor();
    if (!saved)
        Application::ShowMessage(
            tr("The statement could not be saved as %1: %2").arg(QDir::toNativeSeparators(path), error).toStdString());
}

bool PreviewWindow::SaveAs(const QString& path, QString& error) const { return SavePdf(pages_, info_, path, error); }

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    if (printing_) {
        event->ignore();
        return;
    }
    closed_ = true;
    event->accept();
    if (loop_)
        loop_->quit();
}

} // namespace orv
