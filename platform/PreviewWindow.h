// The preview window (our own, around QPrintPreviewWidget) and the progress
// window shown while a print run makes its pages.
#pragma once

#include <QMainWindow>
#include <QPrinter>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Page.h"
#include "platform/Printing.h"

class QAction;
class QEventLoop;
class QPrintPreviewWidget;
class QProgressDialog;

namespace orv {

class TPreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    TPreviewWindow();
    ~TPreviewWindow() override;

    // The print command: a complete new print run to the window's printer settings.
    std::function<void(const TPrintSettings&)> OnPrint;

    void SetPages(std::vector<TPage> pages);
    const std::vector<TPage>& Pages() const { return FPages; }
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
    std::unique_ptr<QPrinter> FPrinter;  // the window's printer settings; never printed on
    bool FPrinterChosen = false;
    std::vector<TPage> FPages;
    QAction* FPrint = nullptr;
    QEventLoop* FLoop = nullptr;
    bool FClosed = false;
    bool FPrinting = false;
    bool FReady = false;  // the first generation has filled the window
    bool FNavigated = false;  // the user has moved between pages
};

// Counts the pages of a print run and offers a cancel button; shown only where
// windows can be seen.
class TProgressWindow {
public:
    TProgressWindow();
    ~TProgressWindow();
    // Returns false once the user has cancelled.
    bool Step(int pages, int rows);
    void Done();

private:
    std::unique_ptr<QProgressDialog> FDialog;
};

} // namespace orv
