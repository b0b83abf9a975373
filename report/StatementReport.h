// The fund account statement: its bands and controls, its preparation
// (customer block, statement tables, bindings) and release, and the print
// handlers of the transaction rows' two-line cells.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/Report.h"
#include "platform/engine/MeasureBox.h"
#include "statement/Job.h"
#include "report/RecordRows.h"
#include "statement/StatementRecords.h"

namespace orv {

class LineStore;
struct TwoLineCellSpec;

class StatementReport : public Report {
public:
    StatementReport();
    ~StatementReport() override;

    // Hands the job over as the job run does: the separator and qualifier,
    // the period, and the records from line 4 to the last line of the job's
    // lines (which must outlive the report's runs).
    void SetJob(const Job& job);

    // The measuring box of the line fitting: the launcher's measureBox, which
    // outlives the report. Until one is lent, the report measures in a box of its own.
    void SetMeasureBox(MeasureBox& box) { measureBox_ = &box; }
    // The display lines of text at the measuring box's outer width: clear, set
    // the width, add the text as one line, read the lines. The same text at the
    // same width as the measurement before gives that one's lines again (the
    // three controls of a two-line cell measure one value in turn).
    const std::vector<std::string>& Measure(std::string_view text, int width);
    // Measures text and gives display line 0 to `upper`, 1 to `lower`; later
    // lines are dropped, and a label that gets no line keeps its caption.
    void FitToLabels(std::string_view text, int width, Label* upper, Label* lower);

    // A control or band by name; nullptr when there is none.
    Printable* ControlNamed(std::string_view name) const;
    Band* BandNamed(std::string_view name) const;

    // The preparation before each run (the customer block, the period
    // captions and the records); the statement always prints.
    bool BeforePrint() override;
    // The release after a print frees the records.
    void AfterPrint() override;
    // The statement is called 对账单_<fund account>_<period end>: its print
    // job, its PDF's title and the file a saved one is proposed as.
    QStringList DocumentNameParts() const override;
    QString DocumentSubject() const override;

private:
    void BuildComponents();
    void ClearCustomerValues();
    void FormatCaptions();
    void ReadCustomerRecord();
    void ReadRecords();
    void ReleaseRecords();
    // The text a two-line cell's control shows of `value`; nothing when the
    // control is not the one that shows it.
    std::optional<std::string> TwoLineCell(std::string_view value, int width, const TwoLineCellSpec& cell);
    template <typename T>
    T* Require(std::string_view name) const;

    // The job.
    std::string periodStart_;
    std::string periodEnd_;
    const LineStore* jobLines_ = nullptr; // the launcher's line store; not owned
    int firstRecordLine_ = 4;
    int lastRecordLine_ = -1;
    char separator_ = ',';
    char qualifier_ = '"';

    // The records between preparation and release.
    std::unique_ptr<StatementRecords> records_;
    std::unique_ptr<RecordRows> holdings_;
    std::unique_ptr<RecordRows> transactions_;

    MeasureBox ownMeasureBox_;
    MeasureBox* measureBox_ = &ownMeasureBox_;
    struct Measurement {
        const MeasureBox* box = nullptr;
        int width = 0;
        std::string text;
        std::vector<std::string> lines;
    };
    Measurement lastMeasured_; // the latest measurement

    std::vector<std::unique_ptr<Band>> bands_;
    std::vector<std::unique_ptr<Printable>> controls_;
    // The bands and controls the code works with; every other control is
    // reached by ControlNamed().
    Band* customerBlock_ = nullptr;
    DetailBand* holdingRows_ = nullptr;
    Band* holdingsFooter_ = nullptr;
    Band* transactionsHeader_ = nullptr;
    DetailBand* transactionRows_ = nullptr;
    Band* pageHeader_ = nullptr;
    Band* pageFooter_ = nullptr;
    Band* continuedHeading_ = nullptr;
    Label* greeting_ = nullptr;
    Label* periodLine_ = nullptr;
    Label* balanceTitle_ = nullptr;
    Label* transactionsTitle_ = nullptr;
    Label* customerNameValue_ = nullptr;
    Label* customerNameLowerLine_ = nullptr;
    Label* fundAccountValue_ = nullptr;
    Label* agencyValue_ = nullptr;
    Label* agencyLowerLine_ = nullptr;
    Label* addressValue_ = nullptr;
    Label* addressLowerLine_ = nullptr;
    Label* emailValue_ = nullptr;
    Label* emailLowerLine_ = nullptr;
    Label* phoneValue_ = nullptr;
    // The captions as designed; every preparation formats from these.
    std::string greetingFormat_, periodLineFormat_, balanceTitleFormat_, transactionsTitleFormat_;
};

} // namespace orv
