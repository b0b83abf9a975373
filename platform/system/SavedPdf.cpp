#include "platform/system/SavedPdf.h"

#include <QIODevice>
#include <QSaveFile>
#include <exception>

#include "platform/data/Bytes.h"
#include "platform/pdf/PdfDocument.h"

namespace orv {

namespace {

// Passes writes on to a file whole or not at all. A file device reports a
// write cut short by a full disk as a shorter count, not as an error, and the
// PDF writer does not look at the count: here the rest is tried again, so the
// disk's own error comes out and stays.
class WholeWrites : public QIODevice {
public:
    explicit WholeWrites(QFileDevice& file) : file_(file) { open(QIODevice::WriteOnly); }
    bool Failed() const { return failed_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        for (qint64 done = 0; done < length && !failed_;) {
            const qint64 written = file_.write(data + done, length - done);
            if (written <= 0)
                failed_ = true;
            else
                done += written;
        }
        return failed_ ? -1 : length;
    }

private:
    QFileDevice& file_;
    bool failed_ = false;
};

} // namespace

bool SavePdf(const PageStore& pages, const DocumentInfo& info, const QString& path, QString& error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    WholeWrites whole(file);
    try {
        // Page by page, as a print run paints them; the file straight from the
        // finished document, tagged for screen readers.
        PdfDocument pdf(info, Tagging::Tagged);
        for (int i = 0; i < pages.Count(); ++i)
            pdf.Paint(pages.PageAt(i), *pages.Fonts());
        pdf.Finish([&](QByteArrayView piece) { whole.write(piece.data(), piece.size()); });
    } catch (const std::exception& e) {
        file.cancelWriting();
        error = MessageText(e.what());
        return false;
    }
    if (whole.Failed()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace orv
