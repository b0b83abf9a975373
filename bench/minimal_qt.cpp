// The start-up floor: the least a Qt program that prints a statement line
// must do. It starts a GUI application on the offscreen platform, writes a
// one-page A4 PDF holding one line of Chinese text in the report font, and
// exits.
//
//   minimal_qt OUT.pdf
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cstdio>

#include "platform/engine/Fonts.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: minimal_qt OUT.pdf\n");
        return 2;
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    orv::UseOwnFontConfiguration(); // as the program starts fontconfig
    QGuiApplication app(qtArgc, qtArgv);
    orv::InstallFonts();

    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setResolution(600);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return 1;
    painter.scale(600 / 96.0, 600 / 96.0);
    painter.setFont(orv::MakeFont(orv::kReportFontName, -12, false));
    painter.drawText(QPointF(27, 40), QString::fromUtf8("尊敬的客户，您好！如下是您的账单信息，请您查阅。"));
    return painter.end() ? 0 : 1;
}
