// The painting floor: builds the page plan of a job in memory (not timed),
// then times only writing those pages as the print run writes its PDF, from
// making the document to its last byte handed on. No layout, measuring or
// table work happens inside the timed part.
//
//   raw_paint [--tagged] JOBFILE [OUT.pdf]
//
// --tagged writes the document as a statement is saved, with its structure
// for screen readers (a print job's has none). The finished document is
// collected in memory; with OUT.pdf it is saved there after the timed part.
// Prints one line:
// "pages N paint_wall_s W paint_cpu_s C bytes B plan_cpu_s P" (P: the
// untimed loading and composing, for comparison).
#include <QFile>
#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <string>

#include "BenchSupport.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/engine/Fonts.h"

int main(int argc, char** argv)
{
    using namespace orv::bench;
    const bool tagged = argc > 1 && std::string(argv[1]) == "--tagged";
    if (tagged) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: raw_paint [--tagged] JOBFILE [OUT.pdf]\n");
        return 2;
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    orv::InstallFonts();

    try {
        const double plan0 = CpuSeconds();
        auto job = LoadJob(argv[1]);
        const orv::PagePlan document = BuildPlan(*job);
        const double plan = CpuSeconds() - plan0;
        const auto& pages = document.pages;

        QByteArray written;
        const double wall0 = WallSeconds();
        const double cpu0 = CpuSeconds();
        orv::PdfDocument pdf({}, tagged ? orv::Tagging::Tagged : orv::Tagging::Untagged);
        for (const orv::Page& page : pages)
            pdf.Paint(page, *document.fonts);
        pdf.Finish([&](QByteArrayView piece) { written.append(piece); });
        const double cpu = CpuSeconds() - cpu0;
        const double wall = WallSeconds() - wall0;
        if (argc == 3) {
            QFile file(QString::fromLocal8Bit(argv[2]));
            if (!file.open(QIODevice::WriteOnly) || file.write(written) != written.size() || !file.flush()) {
                std::fprintf(stderr, "raw_paint: cannot write %s\n", argv[2]);
                return 1;
            }
        }
        const long long bytes = written.size();
        std::printf("pages %zu paint_wall_s %.4f paint_cpu_s %.4f bytes %lld plan_cpu_s %.4f\n", pages.size(), wall,
                    cpu, bytes, plan);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "raw_paint: %s\n", e.what());
        return 1;
    }
    return 0;
}
