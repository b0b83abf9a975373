#include "platform/system/ProgressWindow.h"

#include <QProgressBar>
#include <QProgressDialog>

#include "platform/system/Accessibility.h"
#include "platform/system/Application.h"

namespace orv {

namespace {

// Each new text or value is an event for a screen reader, which reads it
// out: a few a second are news, one a row (thousands) would drown them and
// slow the print.
constexpr qint64 kShowEveryMs = 250;

} // namespace

ProgressWindow::ProgressWindow()
{
    if (!Application::ShowsWindows())
        return;
    dialog_ = std::make_unique<QProgressDialog>(tr("Printing..."), tr("Cancel"), 0, 0);
    // The caption is the program's name in every language.
    dialog_->setWindowTitle(QStringLiteral("Orvane"));
    dialog_->setWindowModality(Qt::ApplicationModal);
    // Shown at once: Qt's default waits four seconds, longer than most statements take.
    dialog_->setMinimumDuration(0);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    bar_ = new QProgressBar;
    MarkPagesBar(bar_);
    bar_->setAccessibleName(tr("Pages printed"));
    bar_->setRange(0, 0);  // a busy indicator to the eye
    dialog_->setBar(bar_); // the dialog owns it
    dialog_->show();
    QCoreApplication::processEvents();
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::Step(int pages, int rows)
{
    if (!dialog_)
        return true;
    if (!shown_ || sinceShown_.elapsed() >= kShowEveryMs) {
        shown_ = true;
        sinceShown_.start();
        dialog_->setLabelText(tr("Printing page %1 (%2 rows)").arg(pages + 1).arg(rows));
        ShowPages(bar_, pages, pages + 1);
    }
    // Cancel and Esc answer at every row all the same.
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}

void ProgressWindow::Done()
{
    if (dialog_)
        dialog_->hide();
}

} // namespace orv
