#include "platform/system/ProgressWindow.h"

#include <QProgressDialog>

#include "platform/system/Application.h"

namespace orv {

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
    dialog_->show();
    QCoreApplication::processEvents();
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::Step(int pages, int rows)
{
    if (!dialog_)
        return true;
    dialog_->setLabelText(tr("Printing page %1 (%2 rows)").arg(pages + 1).arg(rows));
    QCoreApplication::processEvents();
    return !dialog_->wasCanceled();
}

void ProgressWindow::Done()
{
    if (dialog_)
        dialog_->hide();
}

} // namespace orv
