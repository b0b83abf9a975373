// Arbitrary bytes as the PDF Qt's writer made, through the rewriter's public
// entry points: taking the file apart, writing it again, and the passes that
// finish every document (the picture swap, the subject).
//
// What must hold for any input:
// - a file taken apart writes again into one that is taken apart into the
//   same objects with the same bodies;
// - finishing it with a picture drawn either fails with std::runtime_error
//   (the stand-in is not found as expected) or gives a file that is taken
//   apart again; finishing it without pictures never fails, and gives such a
//   file whenever the input was one.
//
// ORVANE_FUZZ_SEEDS=DIR pdf_filter_fuzz writes its seed files (PDFs as Qt
// writes them here, with and without a stand-in) into DIR and ends.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "platform/engine/DocumentPainter.h"
#include "platform/pdf/PdfFilter.h"
#include "platform/engine/Pictures.h"

namespace {

orv::PdfPictures* gDrawn = nullptr; // one picture drawn as a stand-in
orv::PdfPictures* gNone = nullptr;  // none drawn
std::shared_ptr<const orv::Picture> gPicture;

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "pdf_filter_fuzz: %s\n", what);
    std::abort();
}

// A PDF as Qt writes it: `pages` pages, the stand-in drawn on each when `standIn`.
QByteArray QtPdf(int pages, bool standIn)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    orv::SetUpPdfWriter(writer);
    QPainter painter(&writer);
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.fillRect(QRectF(10, 10, 50, 20), Qt::red);
        if (standIn)
            painter.drawImage(QRectF(0, 0, 100, 100), gDrawn->ToDraw(gPicture));
    }
    painter.end();
    return pdf;
}

void WriteSeeds(const QString& folder)
{
    QDir().mkpath(folder);
    const auto save = [&](const char* name, const QByteArray& pdf) {
        QFile file(folder + "/" + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
            Broken("cannot write a seed");
    };
    save("stand-in.pdf", QtPdf(1, true));
    save("stand-in-2-pages.pdf", QtPdf(2, true));
    save("no-picture.pdf", QtPdf(1, false));
}

void CheckReparses(const QByteArray& pdf)
{
    QString why;
    if (!orv::PdfFile::Parse(pdf, why))
        Broken("a finished file that cannot be taken apart again");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // Qt's PDF writer needs a GUI application; its arguments are our own,
    // so Qt never reads libFuzzer's.
    static int argc = 1;
    static char name[] = "pdf_filter_fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    // Qt's warnings about damaged streams (qUncompress) would be most of the
    // run's time, written to stderr once an input.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QImage pixels(3, 2, QImage::Format_RGB32);
    pixels.fill(qRgb(10, 200, 30));
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    QImageWriter(&pngBuffer, "png").write(pixels);
    gPicture = orv::Picture::FromPng(png, QStringLiteral("fuzz"));
    gDrawn = new orv::PdfPictures(true);
    gDrawn->ToDraw(gPicture);
    gNone = new orv::PdfPictures(false);
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS")) {
        WriteSeeds(QString::fromLocal8Bit(folder));
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray pdf(reinterpret_cast<const char*>(data), qsizetype(size));
    QString why;
    const std::optional<orv::PdfFile> file = orv::PdfFile::Parse(pdf, why);
    if (file) {
        for (int n = 1; n < file->Size(); ++n) {
            QByteArrayView dictionary, stream;
            (void)file->InlineStream(n, dictionary, stream);
            if (const std::optional<qsizetype> length = file->Integer(n))
                (void)file->Stream(n, *length, dictionary, stream);
            (void)file->Reference(file->Body(n), "/Length");
        }
        (void)file->Reference(file->Trailer(), "/Root");
        const QByteArray again = file->Write();
        const std::optional<orv::PdfFile> reparsed = orv::PdfFile::Parse(again, why);
        if (!reparsed || reparsed->Size() != file->Size())
            Broken("a file written again that is not the same objects");
        for (int n = 1; n < file->Size(); ++n)
            if (reparsed->Body(n) != file->Body(n))
                Broken("an object changed by writing the file again");
    }
    try {
        CheckReparses(orv::FilterPdf(pdf, *gDrawn, {QStringLiteral("基金对账单 2026-01-01 至 2026-12-31"), nullptr}));
    } catch (const std::runtime_error&) {
    }
    const QByteArray finished = orv::FilterPdf(pdf, *gNone, {QStringLiteral("subject"), nullptr});
    if (file)
        CheckReparses(finished);
    return 0;
}
