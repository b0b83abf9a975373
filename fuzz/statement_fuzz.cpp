// Arbitrary bytes as a whole statement run: byte 0 is the separator, byte 1
// the qualifier, the rest is the job file's text. The separator and qualifier
// get the launcher's defaults (a byte of 0x20 or less gives "," and the double
// quote; "@" as qualifier gives the double quote). The text goes into a line
// store, the statement report prepares itself from it (customer block, tables,
// bindings) and lays out its pages, which are painted into a PDF document
// as they come; the report is then released and the document finished.
//
// What must hold for any input:
// - the run either lays out pages, or fails in its preparation (no pages) only
//   with "mdtTemp2: Field 'c_col41' not found" or "mdtTemp3: Field 'c_col41'
//   not found", and then exactly for the table of the first holding or
//   transaction record of more than 40 fields;
// - pages are numbered 1, 2, 3, ... ;
// - every page starts with the banner (pageHeader) at 0 and ends with the page
//   footer (pageFooter) at 2187, each once; band tops increase down the page and
//   every other band ends by 2187;
// - the repeated transaction heading (continuedHeading) is never on page 1, comes only
//   right under the banner, and is there exactly when transactions exist and
//   the page does not open with a holding row;
// - the body bands, read across all pages, are the customer block, one
//   holding row per holding record (one empty row when there is none), the
//   holdings gap, the transactions title and one transaction row per
//   transaction record (one empty row when there is none); no page is without
//   a body band;
// - the release unbinds every table from the report;
// - painting and finishing the document never fail, and the finished file
//   reads back in libqpdf without a warning (nothing repaired) with as many
//   pages as were laid out. The document takes the report's own title and
//   subject, so the customer's text reaches the metadata too.
// Pages are dropped as soon as they are checked and painted, so memory stays
// bounded (the document grows in its spool file).
//
// The regression tests replay kept inputs through RunStatementInput below;
// they include this file with ORVANE_FUZZ_REPLAY defined, which leaves out
// the libFuzzer entry points.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <QByteArray>

#include "fuzz/PdfReadBack.h"
#include "platform/data/Errors.h"
#include "platform/data/LineStore.h"
#include "platform/engine/Plan.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/system/ReportRuns.h"
#include "report/StatementReport.h"
#include "statement/JobOptions.h"
#include "statement/Records.h"

#ifndef ORVANE_FUZZ_REPLAY
#include <QGuiApplication>

#include "platform/engine/Fonts.h"
#endif

namespace statement_fuzz {

// The largest input run: two option bytes and 8192 bytes of job text. A
// record takes at least three bytes, so a job gives at most about 2700 rows,
// that is some 150 pages.
inline constexpr std::size_t kMaxInputBytes = 2 + 8192;

// Where the page footer starts and the page body ends, in tenths of a millimetre.
inline constexpr int kBodyEnd = 2187;

// The job options for an input's two option bytes, read as the launcher reads
// the 16th byte of argument 2 and the 15th of argument 3.
inline orv::JobOptions OptionsFromBytes(unsigned char separator, unsigned char qualifier)
{
    return orv::JobOptionsFrom(std::string(15, 'x') + char(separator), std::string(14, 'x') + char(qualifier));
}

// Checks the pages of one run as they arrive, against the counts of holding
// and transaction records. The first failed check is kept in Failure().
class PlanCheck {
public:
    PlanCheck(const orv::StatementReport& report, int holdings, int transactions)
        : report_(report), holdings_(holdings), transactions_(transactions)
    {}

    void Page(const orv::Page& page)
    {
        ++pages_;
        inPage_ = true;
        band_ = -1;
        Check(page.number == pages_, "page numbers go 1, 2, 3, ...");
        const auto& bands = page.bands;
        if (!Check(bands.size() >= 3, "banner, a body band and footer")) {
            inPage_ = false;
            return;
        }
        Check(Is(bands.front(), report_.BandNamed("pageHeader")) && bands.front().top == 0,
              "starts with the banner at 0");
        Check(Is(bands.back(), report_.BandNamed("pageFooter")) && bands.back().top == kBodyEnd,
              "ends with the page footer at 2187");
        bool body = false;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const orv::BandPrint& b = bands[i];
            band_ = int(i);
            bandName_ = b.band;
            const orv::Band* band = report_.BandNamed(b.band);
            if (!Check(band != nullptr, "is a band of the report"))
                continue;
            Check(b.type == band->bandType, "has its band's type");
            if (i > 0)
                Check(b.top > bands[i - 1].top, "lies below the band before it");
            if (band == report_.BandNamed("pageHeader")) {
                Check(i == 0, "banner only at the top");
                continue;
            }
            if (band == report_.BandNamed("pageFooter")) {
                Check(i + 1 == bands.size(), "page footer only at the bottom");
                continue;
            }
            Check(b.top + band->RoundedHeight() <= kBodyEnd, "ends by 2187");
            if (band == report_.BandNamed("continuedHeading")) {
                Check(pages_ > 1, "repeated heading not on page 1");
                Check(i == 1, "repeated heading right under the banner");
                continue;
            }
            if (!body) {
                body = true;
                // The page opened for this band; the heading repeats once the
                // holdings are done while transactions remain.
                const bool heading = Is(bands[1], report_.BandNamed("continuedHeading"));
                if (pages_ > 1)
                    Check(heading == (transactions_ > 0 && band != report_.BandNamed("holdingRows")),
                          "repeated heading there exactly when transactions follow the holdings");
            }
            Check(NextBody(band), "comes in the order of the body bands");
        }
        band_ = -1;
        Check(body, "holds a body band");
        inPage_ = false;
    }

    // After the last page.
    void Finish()
    {
        Check(pages_ >= 1, "at least one page");
        Check(stage_ == kTransactionRows && rows_ == (transactions_ > 0 ? transactions_ : 1),
              "every body band printed");
    }

    int Pages() const { return pages_; }
    const std::string& Failure() const { return failure_; }

    // Within a page, the message names the page and the band being checked.
    bool Check(bool ok, const char* what)
    {
        if (!ok && failure_.empty()) {
            std::string where;
            if (inPage_)
                where = "page " + std::to_string(pages_) + ": ";
            if (inPage_ && band_ >= 0)
                where += "band " + std::to_string(band_) + " (" + bandName_ + ") ";
            Fail(where + what);
        }
        return ok;
    }
    void Fail(const std::string& what)
    {
        if (failure_.empty())
            failure_ = what;
    }

private:
    static bool Is(const orv::BandPrint& b, const orv::Band* band) { return b.band == band->name; }

    // The body bands in order: stage by stage, rows counted.
    enum Stage { kNone, kCustomer, kHoldingRows, kGap, kTitle, kTransactionRows };

    bool NextBody(const orv::Band* band)
    {
        const int holdingRows = holdings_ > 0 ? holdings_ : 1;
        const int transactionRows = transactions_ > 0 ? transactions_ : 1;
        if (band == report_.BandNamed("customerBlock") && stage_ == kNone)
            stage_ = kCustomer;
        else if (band == report_.BandNamed("holdingRows") &&
                 (stage_ == kCustomer || (stage_ == kHoldingRows && rows_ < holdingRows))) {
            rows_ = stage_ == kCustomer ? 1 : rows_ + 1;
            stage_ = kHoldingRows;
        } else if (band == report_.BandNamed("holdingsFooter") && stage_ == kHoldingRows && rows_ == holdingRows)
            stage_ = kGap;
        else if (band == report_.BandNamed("transactionsHeader") && stage_ == kGap)
            stage_ = kTitle;
        else if (band == report_.BandNamed("transactionRows") &&
                 (stage_ == kTitle || (stage_ == kTransactionRows && rows_ < transactionRows))) {
            rows_ = stage_ == kTitle ? 1 : rows_ + 1;
            stage_ = kTransactionRows;
        } else
            return false;
        return true;
    }

    const orv::StatementReport& report_;
    const int holdings_;
    const int transactions_;
    int pages_ = 0;
    bool inPage_ = false;
    int band_ = -1; // index on the page being checked
    std::string bandName_;
    Stage stage_ = kNone;
    int rows_ = 0;
    std::string failure_;
};

// Why a finished document does not read back as a clean file of `pages`
// pages; empty when it does.
inline std::string PdfFailure(const QByteArray& file, int pages)
{
    return PdfReadBackFailure(file.constData(), std::size_t(file.size()), pages);
}

struct FuzzRunResult {
    std::string failure; // the first check that failed; empty when all held
    std::string error;   // the preparation's failure message, when it failed
    int pages = 0;
    QByteArray pdf; // the finished document; empty when no pages were laid out
    int holdings = 0;
    int transactions = 0;
};

// The report; one for the whole process, as building one costs more than
// most runs (its pictures are decoded once). Every run prepares it afresh.
inline orv::StatementReport& Report()
{
    static orv::StatementReport report;
    return report;
}

// One input through the whole statement run; needs a Qt GUI application with
// the fonts installed. `observe`, when given, sees each page after its checks.
inline FuzzRunResult RunStatementInput(const std::uint8_t* data, std::size_t size,
                                       const std::function<void(const orv::Page&)>& observe = {})
{
    FuzzRunResult result;
    if (size < 2 || size > kMaxInputBytes)
        return result;
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    orv::LineStore lines;
    lines.SetText(text);

    const orv::JobOptions options = OptionsFromBytes(data[0], data[1]);

    // What the run should do: the records of each table, and the table of the
    // first record too long for it.
    std::string expectedError;
    for (int i = 4; i < lines.Count(); ++i) {
        const std::string_view line = lines.LineView(i);
        const char type = orv::RecordType(line);
        if (type != '2' && type != '3')
            continue;
        ++(type == '2' ? result.holdings : result.transactions);
        if (expectedError.empty() && orv::SplitFields(line, options.separator, options.qualifier).size() > 40)
            expectedError = std::string(type == '2' ? "mdtTemp2" : "mdtTemp3") + ": Field 'c_col41' not found";
    }

    orv::StatementReport& report = Report();
    report.SetJob(JobOf(lines, options));

    PlanCheck check(report, result.holdings, result.transactions);
    bool generated = false;
    // Made at the first page, once the report has prepared the customer's
    // name parts, as a print run makes it; dropped when painting fails.
    std::optional<orv::PdfDocument> pdf;
    bool pdfFailed = false;
    try {
        generated = report.Generate([&](orv::Page&& page) {
            const orv::Page done = std::move(page);
            check.Page(done);
            if (observe)
                observe(done);
            if (pdfFailed)
                return;
            try {
                if (!pdf)
                    pdf.emplace(orv::DocumentInfoOf(report));
                pdf->Paint(done, *report.Fonts());
            } catch (const std::exception& e) {
                check.Fail("painting page " + std::to_string(done.number) + " failed: " + e.what());
                pdf.reset();
                pdfFailed = true;
            }
        });
        check.Check(generated, "the preparation never cancels the run");
        check.Finish();
        if (!expectedError.empty())
            check.Fail("a record of more than 40 fields must fail: " + expectedError);
    } catch (const std::exception& e) {
        result.error = e.what();
        if (typeid(e) != typeid(orv::JobError))
            check.Fail(std::string("failure of an unexpected kind: ") + e.what());
        if (result.error != expectedError)
            check.Fail("unexpected failure \"" + result.error + "\"; expected \"" + expectedError + "\"");
        check.Check(check.Pages() == 0, "a failed preparation lays out no pages");
    } catch (...) {
        check.Fail("failure that is not a std::exception");
    }
    // A run that laid out no pages prints nothing, so its document is never finished.
    if (pdf) {
        QByteArray& file = result.pdf;
        try {
            pdf->Finish([&file](QByteArrayView piece) { file.append(piece); });
            const std::string failure = PdfFailure(file, check.Pages());
            if (!failure.empty())
                check.Fail(failure);
        } catch (const std::exception& e) {
            check.Fail(std::string("finishing the document failed: ") + e.what());
        }
    }
    report.AfterPrint();
    auto rows = [&report](const char* name) { return static_cast<orv::DetailBand*>(report.BandNamed(name))->Rows(); };
    check.Check(!rows("holdingRows") && !rows("transactionRows"), "the release frees the records and unbinds them");
    // The job's lines are this run's own.
    report.SetJob(orv::Job{});

    result.failure = check.Failure();
    result.pages = check.Pages();
    return result;
}

} // namespace statement_fuzz

#ifndef ORVANE_FUZZ_REPLAY

// fontconfig keeps its font caches where the leak checker does not find them
// (pattern values, language sets, strings), so they read as leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    // Fonts and measuring need a GUI application; its arguments are our own,
    // so Qt never reads libFuzzer's.
    static int argc = 1;
    static char name[] = "statement_fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    orv::InstallFonts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const statement_fuzz::FuzzRunResult result = statement_fuzz::RunStatementInput(data, size);
    if (!result.failure.empty()) {
        std::fprintf(stderr, "statement_fuzz: check failed: %s\n", result.failure.c_str());
        std::abort();
    }
    return 0;
}

#endif
