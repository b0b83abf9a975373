// The progress window shown while a print run makes its pages.
#pragma once

#include <memory>

class QProgressDialog;

namespace orv {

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
