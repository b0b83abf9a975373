// The preview window: our own, around a view that paints the pages of a
// document as they come into view (PageView.h); its print command
// starts a new print run, its save command writes the document it shows as a
// PDF file.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/engine/DocumentName.h"
#include "platform/engine/Plan.h"
#include "platform/print/Printing.h"
#include "platform/run/RunOutcome.h"
#include "platform/system/PrinterChoice.h"
#include "platform/system/PageView.h"

class QAction;
class QComboBox;
class QEventLoop;
class QLineEdit;

namespace orv {

class PreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    // `printSystem`, when given, guards Qt's own printer lookup (see PrintSystem::QtLookup).
    explicit PreviewWindow(PrintSystem* printSystem = nullptr);
    ~PreviewWindow() override;

    // The print command: a complete new print run to the window's printer settings.
    std::function<RunOutcome(const PrintSettings&)> onPrint;

    // The pages to show, as they are composed (kept packed, PageStore.h):
    // the window shows the first as soon as it comes and can be moved about
    // in while the rest follow. Print, save and printer setup wait for
    // EndPages, the statement whole. BeginPages starts a new document.
    void BeginPages(std::shared_ptr<const FontTable> fonts);
    void AddPage(const Page& page);
    void EndPages();
    // The pages shown so far.
    int PageCount() const { return pages_.Count(); }
    // The name and subject a saved PDF carries.
    void SetDocumentInfo(const DocumentInfo& info) { info_ = info; }
    // The file the save dialog proposes (folder and name).
    void SetSuggestedFile(const QString& path) { suggestedFile_ = path; }
    // Runs the message loop until the window is closed.
    void ExecUntilClosed();
    void ProcessEvents();
    // True once the window has been closed (by the user or a signal).
    bool Closed() const { return closed_; }

    // What the print and save commands do; public so that tests can drive them.
    void PrintCommand();
    void SaveCommand();
    // Writes the document shown as a PDF file: to a temporary file beside
    // `path`, renamed to `path` once complete. On failure nothing is left at
    // `path` (an earlier file there stays as it was) and `error` says why.
    bool SaveAs(const QString& path, QString& error) const;
    PrintSettings Settings() const;
    PageView* View() const { return view_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* AddCommand(const char* iconName, const QString& text, const QList<QKeySequence>& keys,
                        const std::function<void()>& run);
    void BuildToolBar();
    void PrinterSetup();
    void CloseDialogs();
    void UpdateActions();
    void UpdatePosition();
    void ShowFirstPageTop();
    void GoTo(int page);
    void PageTyped();
    void ZoomTyped(const QString& text);
    void Zoom(const std::function<void()>& change);

    PageView* view_ = nullptr;
    PrinterChoice printerChoice_;
    PageStore pages_;
    QString suggestedFile_;
    DocumentInfo info_;
    QAction* first_ = nullptr;
    QAction* previous_ = nullptr;
    QAction* next_ = nullptr;
    QAction* last_ = nullptr;
    QAction* print_ = nullptr;
    QAction* save_ = nullptr;
    QAction* setup_ = nullptr;
    QLineEdit* pageField_ = nullptr;
    QComboBox* zoomField_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool closed_ = false;
    bool printing_ = false;
    bool ready_ = false;     // the first generation has given the window its every page
    bool navigated_ = false; // the user has moved between pages
};

} // namespace orv
