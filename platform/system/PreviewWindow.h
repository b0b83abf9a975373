// The preview window: our own, around QPrintPreviewWidget, showing a finished
// document; its print command starts a new print run.
#pragma once

#include <QMainWindow>
#include <QPrinter>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/Plan.h"
#include "platform/system/Printing.h"
#include "platform/system/RunOutcome.h"

class QAction;
class QEventLoop;
class QPrintPreviewWidget;

namespace orv {

class TPreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    TPreviewWindow();
    ~TPreviewWindow() override;

    // The print command: a complete new print run to the window's printer settings.
    std::function<TRunOutcome(const TPrintSettings&)> OnPrint;

    void SetDocument(TDocument document);
    const std::vector<TPage>& Pages() const { return FDocument.pages; }
    // Runs the message loop until the window is closed.
    void ExecUntilClosed();
    void ProcessEvents();

    // What the print command does; public so that tests can drive it.
    void PrintCommand();
    TPrintSettings Settings() const;
    QPrintPreviewWidget* View() const { return FView; }
    QAction* PrintAction() const { return FPrint; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PaintRequested(QPrinter* printer);
    void PrinterSetup();
    void UpdateActions();
    void ShowFirstPageTop();
    void GoTo(int page);

    QPrintPreviewWidget* FView = nullptr;
    QPrinter FPrinter;  // the window's printer settings; never printed on
    bool FPrinterChosen = false;
    TDocument FDocument;
    QAction* FPrint = nullptr;
    QEventLoop* FLoop = nullptr;
    bool FClosed = false;
    bool FPrinting = false;
    bool FReady = false;  // the first generation has filled the window
    bool FNavigated = false;  // the user has moved between pages
};

} // namespace orv
