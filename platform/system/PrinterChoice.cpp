#include "platform/system/PrinterChoice.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

namespace orv {

PrinterChoice::PrinterChoice(PrintSystem* printSystem) : printSystem_(printSystem) {}

PrinterChoice::~PrinterChoice() = default;

void PrinterChoice::Prepare()
{
    if (printer_)
        return;
    // Qt's print support looks for the default printer here, without bounds.
    std::unique_ptr<QPrinter> printer;
    const auto makePrinter = [&printer] { printer = std::make_unique<QPrinter>(); };
    if (printSystem_)
        printSystem_->QtLookup(makePrinter);
    else
        makePrinter();
    // The statement's paper: A4 portrait, the whole page printable.
    printer->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    printer->setFullPage(true);
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer_ = std::move(printer);
}

bool PrinterChoice::Choose(QWidget* parent)
{
    Prepare();
    QPrintDialog dialog(printer_.get(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    chosen_ = true;
    return true;
}

PrintSettings PrinterChoice::Settings() const
{
    PrintSettings s;
    if (chosen_) {
        s.printer = printer_->printerName().toStdString();
        s.copies = std::max(1, printer_->copyCount());
        if (s.copies > 1)
            s.collate = printer_->collateCopies();
        // A printer that prints on one side only shows no duplex choice: its
        // queue's default stays.
        if (QPrinterInfo::printerInfo(printer_->printerName()).supportedDuplexModes().size() > 1) {
            switch (printer_->duplex()) {
            case QPrinter::DuplexNone:
                s.sides = Sides::OneSided;
                break;
            case QPrinter::DuplexAuto: // the long edge of a portrait page
            case QPrinter::DuplexLongSide:
                s.sides = Sides::TwoSidedLongEdge;
                break;
            case QPrinter::DuplexShortSide:
                s.sides = Sides::TwoSidedShortEdge;
                break;
            }
        }
        if (printer_->printRange() == QPrinter::PageRange) {
            s.fromPage = printer_->fromPage();
            s.toPage = printer_->toPage();
        }
    }
    return s;
}

} // namespace orv
