#include "platform/system/ProgressWindow.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include "platform/system/Application.h"

namespace orv {

TProgressWindow::TProgressWindow()
{
    if (!TApplication::ShowsWindows())
        return;
    FDialog = std::make_unique<QProgressDialog>(QStringLiteral("Printing..."), QStringLiteral("Cancel"), 0, 0);
    FDialog->setWindowTitle(QStringLiteral("Orvane"));
    FDialog->setWindowModality(Qt::ApplicationModal);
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
    FDialog->setLabelText(QStringLiteral("Printing page %1 (%2 rows)").arg(pages + 1).arg(rows));
    QCoreApplication::processEvents();
    return !FDialog->wasCanceled();
}

void TProgressWindow::Done()
{
    if (FDialog)
        FDialog->hide();
}

} // namespace orv
