#include "platform/system/ProgressWindow.h"

#include <QProgressDialog>

#include "platform/system/Application.h"

namespace orv {

TProgressWindow::TProgressWindow()
{
    if (!TApplication::ShowsWindows())
        return;
    FDialog = std::make_unique<QProgressDialog>(tr("Printing..."), tr("Cancel"), 0, 0);
    // The caption is the program's name in every language.
    FDialog->setWindowTitle(QStringLiteral("Orvane"));
    FDialog->setWindowModality(Qt::ApplicationModal);
    // Shown at once: Qt's default waits four seconds, longer than most statements take.
    FDialog->setMinimumDuration(0);
    FDialog->setAutoClose(false);
    FDialog->setAutoReset(false);
    FDialog->show();
    QCoreApplication::processEvents();
}

TProgressWindow::~TProgressWindow() = default;

bool TProgressWindow::Step(int pages, int rows)
{
    if (!FDialog)
        return true;
    FDialog->setLabelText(tr("Printing page %1 (%2 rows)").arg(pages + 1).arg(rows));
    QCoreApplication::processEvents();
    return !FDialog->wasCanceled();
}

void TProgressWindow::Done()
{
    if (FDialog)
        FDialog->hide();
}

} // namespace orv
