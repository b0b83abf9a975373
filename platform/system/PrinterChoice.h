// The preview window's printer settings: what Printer Setup (Qt's print
// dialog) chose, as the print options of the next print run.
#pragma once

#include <memory>

#include "platform/print/Printing.h"

class QPrinter;
class QWidget;

namespace orv {

class PrinterChoice {
public:
    // `printSystem`, when given, guards Qt's own printer lookup (see PrintSystem::QtLookup).
    explicit PrinterChoice(PrintSystem* printSystem);
    ~PrinterChoice();
    PrinterChoice(const PrinterChoice&) = delete;
    PrinterChoice& operator=(const PrinterChoice&) = delete;

    // Makes Qt's printer, which asks the print server about printers (several
    // questions, each waited for), once. Throws what Qt's printer lookup
    // throws (no memory).
    void Prepare();
    // Shows Qt's print dialog over `parent` (prepared first); true when it
    // was accepted.
    bool Choose(QWidget* parent);
    // The options chosen, none before a dialog was accepted (the queue's
    // defaults then hold).
    PrintSettings Settings() const;

private:
    PrintSystem* printSystem_;
    std::unique_ptr<QPrinter> printer_;
    bool chosen_ = false;
};

} // namespace orv
