// The preview window: our own, around QPrintPreviewWidget, showing a finished
// document; its print command starts a new print run, its save command writes
// the document it shows as a PDF file.
#pragma once

#include <QMainWindow>
#include <QPrinter>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/PdfMetadata.h"
#include "platform/engine/Plan.h"
#include "platform/print/Printing.h"
#include "platform/print/RunOutcome.h"

class QAction;
class QComboBox;
class QEventLoop;
class QLineEdit;
class QPrintPreviewWidget;

namespace orv {

class TPreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    // `printSystem`, when given, guards Qt's own printer lookup (see TPrintSystem::QtLookup).
    explicit TPreviewWindow(TPrintSystem* printSystem = nullptr);
    ~TPreviewWindow() override;

    // The print command: a complete new print run to the window's printer settings.
    std::function<TRunOutcome(const TPrintSettings&)> OnPrint;

    void SetDocument(TDocument document);
    const std::vector<TPage>& Pages() const { return FDocument.pages; }
    // The name and subject a saved PDF carries.
    void SetDocumentInfo(const TDocumentInfo& info) { FInfo = info; }
    // The file the save dialog proposes (folder and name).
    void SetSuggestedFile(const QString& path) { FSuggestedFile = path; }
    // Runs the message loop until the window is closed.
    void ExecUntilClosed();
    void ProcessEvents();

    // What the print and save commands do; public so that tests can drive them.
    void PrintCommand();
    void SaveCommand();
    // Writes the document shown as a PDF file: to a temporary file beside
    // `path`, renamed to `path` once complete. On failure nothing is left at
    // `path` (an earlier file there stays as it was) and `error` says why.
    bool SaveAs(const QString& path, QString& error) const;
    TPrintSettings Settings() const;
    QPrintPreviewWidget* View() const { return FView; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* AddCommand(const char* iconName, const QString& text, const QList<QKeySequence>& keys,
                        const std::function<void()>& run);
    void BuildToolBar();
    void PaintRequested(QPrinter* printer);
    void PrinterSetup();
    void UpdateActions();
    void UpdatePosition();
    void ShowFirstPageTop();
    void GoTo(int page);
    void PageTyped();
    void ZoomTyped(const QString& text);
    void Zoom(const std::function<void()>& change);

    QPrintPreviewWidget* FView = nullptr;
    std::unique_ptr<QPrinter> FPrinter; // the window's printer settings; never printed on
    bool FPrinterChosen = false;
    TDocument FDocument;
    QString FSuggestedFile;
    TDocumentInfo FInfo;
    QAction* FFirst = nullptr;
    QAction* FPrevious = nullptr;
    QAction* FNext = nullptr;
    QAction* FLast = nullptr;
    QAction* FPrint = nullptr;
    QAction* FSave = nullptr;
    QLineEdit* FPageField = nullptr;
    QComboBox* FZoomField = nullptr;
    QEventLoop* FLoop = nullptr;
    bool FClosed = false;
    bool FPrinting = false;
    bool FReady = false;     // the first generation has filled the window
    bool FNavigated = false; // the user has moved between pages
};

// A document's name: the non-empty parts joined by '_', every character that
// cannot stand in a file name (path separators, the characters Windows
// forbids, control characters) replaced by '_'. The print job, the PDF's
// title and the file a saved statement is proposed as are all called so.
QString DocumentName(const QStringList& parts);
// The file name for a saved statement: its document name and ".pdf".
QString SafeFileName(const QStringList& parts);

} // namespace orv
