// The fund account statement: its bands and controls, its preparation
// (customer block, statement tables, bindings) and release, and the print
// handlers of the transaction rows' two-line cells.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/data/MemoryData.h"
#include "platform/engine/QuickRep.h"
#include "platform/engine/WrapMemo.h"
#include "statement/Job.h"

namespace orv {

class TMemo;
struct TTwoLineCell;

class TfrmBillPrintJJJYDZD : public TQuickRep {
public:
    TfrmBillPrintJJJYDZD();
    ~TfrmBillPrintJJJYDZD() override;

    // Set by the job run before generation.
    std::string FPeriodStart;
    std::string FPeriodEnd;
    const TMemo* FJobLines = nullptr; // the launcher's line store; not owned
    int FFirstRecordLine = 4;
    int FLastRecordLine = -1;

    // Hands the job over as the job run does: the separator and qualifier,
    // the period, and the records from line 4 to the last line of the job's
    // lines (which must outlive the report's runs).
    void SetJob(const TJob& job);

    // The measuring box of the line fitting: the launcher's MemoText, which
    // outlives the report. Until one is lent, the report measures in a box of its own.
    void SetMeasureBox(TWrapMemo& box) { FMeasureBox = &box; }
    // The display lines of text at the measuring box's outer width: clear, set
    // the width, add the text as one line, read the lines. The same text at the
    // same width as the measurement before gives that one's lines again (the
    // three controls of a two-line cell measure one value in turn).
    const std::vector<std::string>& Measure(std::string_view text, int width);
    // Measures text and gives display line 0 to `first`, 1 to `second`, 2 to
    // `third` (each when present); later lines are dropped, and a label that
    // gets no line keeps its caption.
    void FitToLabels(std::string_view text, int width, TQRLabel* first, TQRLabel* second, TQRLabel* third);

    // Set during preparation.
    int FHeaderLine = 0;
    std::unique_ptr<TMemoryData> FHoldings;
    std::unique_ptr<TMemoryData> FTransactions;

    void QuickRepBeforePrint(TQuickRep& sender, bool& printReport);
    void QuickRepAfterPrint(TQuickRep& sender);
    void QRBand3BeforePrint(TQRBand& sender, bool& printBand);
    void qrdbtext5Print(TQRDBText& sender, std::string& value);
    void qrdbtext51Print(TQRDBText& sender, std::string& value);
    void qrdbtext52Print(TQRDBText& sender, std::string& value);
    void qrdbtext12Print(TQRDBText& sender, std::string& value);
    void qrdbtext121Print(TQRDBText& sender, std::string& value);
    void qrdbtext122Print(TQRDBText& sender, std::string& value);

    void ClearCustomerValues();

    // A control or band by name; nullptr when there is none.
    TQRPrintable* Control(std::string_view name) const;
    TQRBand* Band(std::string_view name) const;

    // Bands.
    TQRBand* qrbndGroupHeaderBand1 = nullptr;
    TQRSubDetail* QRSubDetail1 = nullptr;
    TQRBand* GroupFooterBand1 = nullptr;
    TQRBand* QRBand1 = nullptr;
    TQRSubDetail* QRSubDetail2 = nullptr;
    TQRBand* qrbnd2 = nullptr;
    TQRBand* QRBand5 = nullptr;
    TQRBand* QRBand3 = nullptr;

    // Controls the code works with; every other control is reached by Control().
    TQRLabel* qrlbl1 = nullptr;
    TQRLabel* qrlbl2 = nullptr;
    TQRLabel* qrlbl3 = nullptr;
    TQRLabel* qrlbl4 = nullptr;
    TQRLabel* qrlblCustNameValue = nullptr;
    TQRLabel* qrlblCustNameValueEx = nullptr;
    TQRLabel* qrlblFundAccoValue = nullptr;
    TQRLabel* qrlblAgencyValue = nullptr;
    TQRLabel* qrlblAgencyValueEx = nullptr;
    TQRLabel* qrlblAddressValue = nullptr;
    TQRLabel* qrlblAddressValueEx = nullptr;
    TQRLabel* qrlblEmailValue = nullptr;
    TQRLabel* qrlblEmailValueEx = nullptr;
    TQRLabel* qrlblPhoneValue = nullptr;
    TQRDBText* qrdbtext3 = nullptr;
    TQRDBText* qrdbtext10 = nullptr;
    TQRDBText* qrdbtext5 = nullptr;
    TQRDBText* qrdbtext51 = nullptr;
    TQRDBText* qrdbtext52 = nullptr;
    TQRDBText* qrdbtext12 = nullptr;
    TQRDBText* qrdbtext121 = nullptr;
    TQRDBText* qrdbtext122 = nullptr;

private:
    void BuildComponents();
    void FormatCaptions();
    void ReadCustomerRecord();
    void BuildTables();
    void BindHoldings();
    void BindTransactions();
    void ReleaseTables();
    void TwoLineCell(TQRDBText& sender, std::string& value, const TTwoLineCell& cell);
    template <typename T>
    T* Require(std::string_view name) const;

    char FSeparator = ',';
    char FQualifier = '"';
    TWrapMemo FOwnMeasureBox{"MemoText"};
    TWrapMemo* FMeasureBox = &FOwnMeasureBox;
    struct TMeasured {
        const TWrapMemo* box = nullptr;
        int width = 0;
        std::string text;
        std::vector<std::string> lines;
    };
    TMeasured FLastMeasured;               // the latest measurement
    std::vector<TQRDBText*> FHoldingTexts; // in their binding order
    std::vector<TQRDBText*> FTransactionTexts;
    std::vector<std::unique_ptr<TQRBand>> FBands;
    std::vector<std::unique_ptr<TQRPrintable>> FControls;
    // The captions as designed; every preparation formats from these.
    std::string FInitialCaption1, FInitialCaption2, FInitialCaption3, FInitialCaption4;
};

} // namespace orv
