// Where printed pages go. The statement prints to the CUPS default
// destination: the document is written as PDF and submitted through libcups
// while it is being made, and every step of the submission is checked, so a
// refused job is a reported failure. Tests put a print system of their own in place.
#pragma once

#include <QIODevice>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv {

// Printing on both sides of the sheet.
enum class TSides { QueueDefault, OneSided, TwoSidedLongEdge, TwoSidedShortEdge };

// What a print run is asked for. Every job carries its queue's default
// options (the server's, and the user's lpoptions, as `lp` sends them); the
// choices made here go on top, and what is left unchosen stays as the queue has it.
struct TPrintSettings {
    std::string printer;  // empty: the default printer
    int copies = 0;       // 0: the queue's default
    std::optional<bool> collate;  // copies in order 1 2 3, 1 2 3; unset: the queue's default
    TSides sides = TSides::QueueDefault;
    int fromPage = 0;     // 0: all pages
    int toPage = 0;
};

// The options a job on a queue gets: the queue's defaults (`queueDefaults`,
// as cupsGetNamedDest gives them) with `settings`' choices on top. Names and
// values as lp's -o takes them; libcups leaves out those that describe the
// printer rather than the job.
std::vector<std::pair<std::string, std::string>> JobOptions(
    const std::vector<std::pair<std::string, std::string>>& queueDefaults, const TPrintSettings& settings);

class TPrintJob {
public:
    virtual ~TPrintJob() = default;
    // The job's document stream (PDF).
    virtual QIODevice* Device() = 0;
    // Ends the document and the job; throws when the print system refuses it.
    virtual void Finish() = 0;
    // Throws once the document stream has failed (the print server went
    // silent or away), so the run stops instead of painting for nothing.
    virtual void ThrowIfFailed() {}
};

class TPrintSystem {
public:
    virtual ~TPrintSystem() = default;
    // The printer jobs go to when none is chosen; empty when no printer is installed.
    virtual std::string DefaultPrinter() = 0;
    // Starts a job on `printer`; throws when it cannot be created. Destroying an
    // unfinished job cancels it.
    virtual std::unique_ptr<TPrintJob> StartJob(const std::string& printer, const std::string& title,
                                                const TPrintSettings& settings) = 0;

    // Runs `lookup`, in which Qt's print support asks about printers (it
    // waits on the print server without bounds), so that a print server that
    // accepts connections and never answers cannot hold it up: such a
    // server is hidden from Qt's print support, which then finds no printer.
    virtual void QtLookup(const std::function<void()>& lookup) { lookup(); }
};

// The CUPS print system (the CUPS_SERVER environment variable or the client
// configuration chooses the scheduler); one per program, like libcups' own state.
TPrintSystem& CupsPrintSystem();

} // namespace orv
