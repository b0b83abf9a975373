// Where printed pages go. The statement prints to the CUPS default
// destination: the job is created first, the document is made as PDF in
// memory and submitted through libcups once complete, and every step of the
// submission is checked, so a refused job is a reported failure. Tests put a print system of their own in place.
#pragma once

#include <QIODevice>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv {

class StopRequest;

// Printing on both sides of the sheet.
enum class Sides { QueueDefault, OneSided, TwoSidedLongEdge, TwoSidedShortEdge };

// What a print run is asked for. Every job carries its queue's default
// options (the server's, and the user's lpoptions, as `lp` sends them); the
// choices made here go on top, and what is left unchosen stays as the queue has it.
struct PrintSettings {
    std::string printer;         // empty: the default printer
    int copies = 0;              // 0: the queue's default
    std::optional<bool> collate; // copies in order 1 2 3, 1 2 3; unset: the queue's default
    Sides sides = Sides::QueueDefault;
    int fromPage = 0; // 0: all pages
    int toPage = 0;
};

class PrintJob {
public:
    virtual ~PrintJob() = default;
    // The job's document stream (PDF), written whole once painted; the job
    // sends it on in pieces and asks the stop request between them. When it
    // fails (the print server went silent or away) the job asks the run's
    // stop request to fail, so the run stops instead of painting for nothing.
    virtual QIODevice* Device() = 0;
    // Ends the document and the job; true once the job is handed over whole.
    // False when the stop request ends the run first, or ends it here (the
    // print system refused the document): the job is then left unfinished.
    virtual bool Finish() = 0;
};

class PrintSystem {
public:
    virtual ~PrintSystem() = default;
    // The printer jobs go to when none is chosen; empty when no printer is installed.
    virtual std::string DefaultPrinter() = 0;
    // Starts a job on `printer`; throws when it cannot be created. The job
    // asks `stop` at every wait and puts its failures there; `stop` outlives
    // it. Destroying an unfinished job cancels it.
    virtual std::unique_ptr<PrintJob> StartJob(const std::string& printer, const std::string& title,
                                               const PrintSettings& settings, StopRequest& stop) = 0;

    // Runs `lookup`, in which Qt's print support asks about printers (it
    // waits on the print server without bounds), so that a print server that
    // accepts connections and never answers cannot hold it up: such a
    // server is hidden from Qt's print support, which then finds no printer.
    virtual void QtLookup(const std::function<void()>& lookup) { lookup(); }
};

// The default printer of a run, looked up once before it: its name (empty:
// no printer installed), or why the print system could not be asked.
struct DefaultPrinter {
    std::string name;
    std::string failure;
};
DefaultPrinter LookUpDefaultPrinter(PrintSystem& system);

// The CUPS print system (the CUPS_SERVER environment variable or the client
// configuration chooses the scheduler); one per program, like libcups' own state.
PrintSystem& CupsPrintSystem();

} // namespace orv
