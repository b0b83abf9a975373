// The fund account statement: its bands and controls, its preparation
// (customer block, statement tables, bindings) and release, and the print
// handlers of the transaction rows' two-line cells.
#pragma once

#include <memory>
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

    // Set by the job run before generation.
    std::string periodStart_;
    std::string periodEnd_;
    const LineStore* jobLines_ = nullptr; // the launcher's line store; not owned
    int firstRecordLine_ = 4;
    int lastRecordLine_ = -1;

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
    // Measures text and gives display line 0 to `first`, 1 to `second`, 2 to
    // `third` (each when present); later lines are dropped, and a label that
    // gets no line keeps its caption.
    void FitToLabels(std::string_view text, int width, Label* first, Label* second, Label* third);

    // Set during preparation.
    int headerLine_ = 0;
    std::unique_ptr<StatementRecords> records_;
    std::unique_ptr<RecordRows> holdings_;
    std::unique_ptr<RecordRows> transactions_;

    void Prepare(Report& sender, bool& printReport);
    void Release(Report& sender);
    void ContinuedHeadingBeforePrint(Band& sender, bool& printBand);
    void FundNameLinePrint(FieldText& sender, std::string& value);
    void FundNameUpperLinePrint(FieldText& sender, std::string& value);
    void FundNameLowerLinePrint(FieldText& sender, std::string& value);
    void KindLinePrint(FieldText& sender, std::string& value);
    void KindUpperLinePrint(FieldText& sender, std::string& value);
    void KindLowerLinePrint(FieldText& sender, std::string& value);

    void ClearCustomerValues();

    // A control or band by name; nullptr when there is none.
    Printable* ControlNamed(std::string_view name) const;
    Band* BandNamed(std::string_view name) const;

    // Bands.
    Band* customerBlock = nullptr;
    DetailBand* holdingRows = nullptr;
    Band* holdingsFooter = nullptr;
    Band* transactionsHeader = nullptr;
    DetailBand* transactionRows = nullptr;
    Band* pageHeader = nullptr;
    Band* pageFooter = nullptr;
    Band* continuedHeading = nullptr;

    // Controls the code works with; every other control is reached by ControlNamed().
    Label* greeting = nullptr;
    Label* periodLine = nullptr;
    Label* balanceTitle = nullptr;
    Label* transactionsTitle = nullptr;
    Label* customerNameValue = nullptr;
    Label* customerNameLowerLine = nullptr;
    Label* fundAccountValue = nullptr;
    Label* agencyValue = nullptr;
    Label* agencyLowerLine = nullptr;
    Label* addressValue = nullptr;
    Label* addressLowerLine = nullptr;
    Label* emailValue = nullptr;
    Label* emailLowerLine = nullptr;
    Label* phoneValue = nullptr;
    FieldText* holdingAgency = nullptr;
    FieldText* transactionAgency = nullptr;
    FieldText* fundNameLine = nullptr;
    FieldText* fundNameUpperLine = nullptr;
    FieldText* fundNameLowerLine = nullptr;
    FieldText* kindLine = nullptr;
    FieldText* kindUpperLine = nullptr;
    FieldText* kindLowerLine = nullptr;

private:
    void BuildComponents();
    void FormatCaptions();
    void ReadCustomerRecord();
    void ReadRecords();
    void ReleaseRecords();
    void TwoLineCell(FieldText& sender, std::string& value, const TwoLineCellSpec& cell);
    template <typename T>
    T* Require(std::string_view name) const;

    char separator_ = ',';
    char qualifier_ = '"';
    MeasureBox ownMeasureBox_{"MemoText"};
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
    // The captions as designed; every preparation formats from these.
    std::string initialCaption1_, initialCaption2_, initialCaption3_, initialCaption4_;
};

} // namespace orv
