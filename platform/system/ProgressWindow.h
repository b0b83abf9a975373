// The progress window shown while a print run makes its pages.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>

class QProgressBar;
class QProgressDialog;

namespace orv {

// Says which page a print run is making and offers a cancel button (and Esc);
// shown only where windows can be seen, from the first page on. Its bar
// tells a screen reader the pages done of the pages known (the one being
// made counts).
class ProgressWindow {
    Q_DECLARE_TR_FUNCTIONS(ProgressWindow)
public:
    ProgressWindow();
    ~ProgressWindow();
    // Returns false once the user has cancelled.
    bool Step(int pages, int rows);
    void Done();

private:
    std::unique_ptr<QProgressDialog> dialog_;
    QProgressBar* bar_ = nullptr; // the dialog's
    QElapsedTimer sinceShown_;    // since the window last showed where the run is
    bool shown_ = false;
};

} // namespace orv
