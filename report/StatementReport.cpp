#include "report/StatementReport.h"

#include <stdexcept>

#include "platform/data/Bytes.h"
#include "platform/data/Gbk.h"
#include "platform/data/LineStore.h"
#include "platform/engine/Pictures.h"
#include "platform/engine/MeasureBox.h"
#include "report/LineFitting.h"
#include "report/StatementLayout.h"
#include "statement/RecordFields.h"
#include "statement/Records.h"
#include "statement/StatementRecords.h"
#include "report/RecordRows.h"

namespace orv {

// The two-line cells of a transaction row: three controls in one cell, the
// single-line one showing a text that measures one display line, the upper and
// lower ones the first two lines of a longer text; a control that does not
// show the text is left out of the print. The text is measured in the
// measuring box at the control's width (the cell's, in the layout table) and
// 18 pixels more: the box's text area, 25 pixels narrower than the box, is
// then 7 pixels narrower than the cell.
struct TwoLineCellSpec {
    enum Shows { OnlyLine, FirstOfTwo, SecondOfTwo };
    const char* control;
    Shows shows;
};

namespace {

constexpr int kCellToBox = 18;

// Each control's print handler is tied to its own row here.
constexpr TwoLineCellSpec kTwoLineCells[] = {
    {"fundNameLine", TwoLineCellSpec::OnlyLine},         {"fundNameUpperLine", TwoLineCellSpec::FirstOfTwo},
    {"fundNameLowerLine", TwoLineCellSpec::SecondOfTwo}, {"kindLine", TwoLineCellSpec::OnlyLine},
    {"kindUpperLine", TwoLineCellSpec::FirstOfTwo},      {"kindLowerLine", TwoLineCellSpec::SecondOfTwo},
};

} // namespace

const std::vector<std::string>& StatementReport::Measure(std::string_view text, int width)
{
    Measurement& last = lastMeasured_;
    if (last.box != measureBox_ || last.width != width || last.text != text) {
        last.lines = MeasureLines(*measureBox_, text, width);
        last.box = measureBox_;
        last.width = width;
        last.text.assign(text);
    }
    return last.lines;
}

void StatementReport::FitToLabels(std::string_view text, int width, Label* upper, Label* lower)
{
    const std::vector<std::string>& lines = Measure(text, width);
    Label* targets[] = {upper, lower};
    for (size_t i = 0; i < lines.size() && i < 2; ++i)
        targets[i]->caption = lines[i];
}

template <typename T>
T* StatementReport::Require(std::string_view name) const
{
    Printable* c = ControlNamed(name);
    auto* t = dynamic_cast<T*>(c);
    if (!t)
        throw std::logic_error("The report has no control " + std::string(name) + " of the kind its code needs");
    return t;
}

StatementReport::StatementReport() { BuildComponents(); }

QStringList StatementReport::DocumentNameParts() const
{
    return QStringList{QStringLiteral("对账单"), FromGbk(fundAccountValue_->caption), FromGbk(Trim(periodEnd_))};
}

QString StatementReport::DocumentSubject() const
{
    return QStringLiteral("基金对账单 %1 至 %2").arg(FromGbk(Trim(periodStart_)), FromGbk(Trim(periodEnd_)));
}

StatementReport::~StatementReport() { ReleaseRecords(); }

void StatementReport::SetJob(const Job& job)
{
    separator_ = job.options.separator;
    qualifier_ = job.options.qualifier;
    periodStart_ = job.periodStart;
    periodEnd_ = job.periodEnd;
    jobLines_ = job.lines;
    firstRecordLine_ = 4;
    lastRecordLine_ = job.lines ? job.lines->Count() - 1 : -1;
}

void StatementReport::BuildComponents()
{
    // Throws PictureError when a replacement picture cannot be used.
    StatementLayout layout = BuildStatementLayout(PicturesFolder());
    for (auto& band : layout.bands) {
        AddBand(*band);
        bands_.push_back(std::move(band));
    }
    controls_ = std::move(layout.controls);
    auto band = [this](std::string_view name) {
        if (Band* b = BandNamed(name))
            return b;
        throw std::logic_error("The report has no band " + std::string(name));
    };
    customerBlock_ = band("customerBlock");
    holdingRows_ = static_cast<DetailBand*>(band("holdingRows"));
    holdingsFooter_ = band("holdingsFooter");
    transactionsHeader_ = band("transactionsHeader");
    transactionRows_ = static_cast<DetailBand*>(band("transactionRows"));
    pageHeader_ = band("pageHeader");
    pageFooter_ = band("pageFooter");
    continuedHeading_ = band("continuedHeading");

    holdingRows_->headerBand = customerBlock_;
    holdingRows_->footerBand = holdingsFooter_;
    transactionRows_->headerBand = transactionsHeader_;
    // The transaction headings repeat on a new page only once the holdings
    // are done and transactions remain.
    continuedHeading_->printsHere = [this](const RowsPrinted& printed) {
        return printed.Done(*holdingRows_) && printed.Left(*transactionRows_);
    };

    auto label = [this](std::string_view name) { return Require<Label>(name); };
    auto text = [this](std::string_view name) { return Require<FieldText>(name); };
    greeting_ = label("greeting");
    periodLine_ = label("periodLine");
    balanceTitle_ = label("balanceTitle");
    transactionsTitle_ = label("transactionsTitle");
    customerNameValue_ = label(kCustomerNameLines.upper);
    customerNameLowerLine_ = label(kCustomerNameLines.lower);
    fundAccountValue_ = label("fundAccountValue");
    agencyValue_ = label(kAgencyLines.upper);
    agencyLowerLine_ = label(kAgencyLines.lower);
    addressValue_ = label(kAddressLines.upper);
    addressLowerLine_ = label(kAddressLines.lower);
    emailValue_ = label(kEmailLines.upper);
    emailLowerLine_ = label(kEmailLines.lower);
    phoneValue_ = label("phoneValue");

    for (const TwoLineCellSpec& cell : kTwoLineCells) {
        FieldText* control = text(cell.control);
        control->shows = [this, &cell, width = control->width](std::string_view value) {
            return TwoLineCell(value, width, cell);
        };
    }

    greetingFormat_ = greeting_->caption;
    periodLineFormat_ = periodLine_->caption;
    balanceTitleFormat_ = balanceTitle_->caption;
    transactionsTitleFormat_ = transactionsTitle_->caption;
}

Printable* StatementReport::ControlNamed(std::string_view name) const
{
    for (const auto& c : controls_) {
        if (c->name == name)
            return c.get();
    }
    return nullptr;
}

Band* StatementReport::BandNamed(std::string_view name) const
{
    for (const auto& b : bands_) {
        if (b->name == name)
            return b.get();
    }
    return nullptr;
}

bool StatementReport::BeforePrint()
{
    ClearCustomerValues();
    FormatCaptions();
    ReadCustomerRecord();
    ReadRecords();
    return true;
}

void StatementReport::AfterPrint() { ReleaseRecords(); }

void StatementReport::ClearCustomerValues()
{
    for (Label* l : {customerNameValue_, customerNameLowerLine_, fundAccountValue_, agencyValue_, agencyLowerLine_,
                     addressValue_, addressLowerLine_, emailValue_, emailLowerLine_, phoneValue_})
        l->caption.clear();
}

void StatementReport::FormatCaptions()
{
    // Formatted from the captions as designed, so a second preparation (a
    // print from the preview window) gives the same texts as the first and
    // never reads a percent sign of an inserted text as a format.
    periodLine_->caption = Format(periodLineFormat_, {periodStart_, periodEnd_});
    balanceTitle_->caption = Format(balanceTitleFormat_, {periodEnd_});
    transactionsTitle_->caption = Format(transactionsTitleFormat_, {periodStart_, periodEnd_});
    // The greeting gets its name from the customer record; without one it greets no name.
    greeting_->caption = Format(greetingFormat_, {});
}

void StatementReport::ReadCustomerRecord()
{
    if (!jobLines_)
        return;
    const std::optional<Customer> customer =
        ReadCustomer(*jobLines_, firstRecordLine_, lastRecordLine_, separator_, qualifier_);
    // Without a customer record the block keeps its cleared values.
    if (!customer)
        return;
    // In field order: a value measured like the one before reuses its lines.
    if (customer->address)
        FitToLabels(*customer->address, kAddressLines.width, addressValue_, addressLowerLine_);
    if (customer->name) {
        greeting_->caption = Format(greetingFormat_, {*customer->name});
        FitToLabels(*customer->name, kCustomerNameLines.width, customerNameValue_, customerNameLowerLine_);
    }
    if (customer->fundAccount)
        fundAccountValue_->caption = *customer->fundAccount;
    if (customer->agency)
        FitToLabels(*customer->agency, kAgencyLines.width, agencyValue_, agencyLowerLine_);
    if (customer->phone)
        phoneValue_->caption = *customer->phone;
    if (customer->email)
        FitToLabels(*customer->email, kEmailLines.width, emailValue_, emailLowerLine_);
}

void StatementReport::ReadRecords()
{
    ReleaseRecords();
    static const LineStore noLines;
    records_ = std::make_unique<StatementRecords>(ReadStatementRecords(
        jobLines_ ? *jobLines_ : noLines, firstRecordLine_, lastRecordLine_, separator_, qualifier_));
    holdings_ = std::make_unique<RecordRows>(records_->holdings);
    transactions_ = std::make_unique<RecordRows>(records_->transactions);
    holdingRows_->Bind(holdings_.get());
    transactionRows_->Bind(transactions_.get());
}

void StatementReport::ReleaseRecords()
{
    holdingRows_->Bind(nullptr);
    transactionRows_->Bind(nullptr);
    holdings_.reset();
    transactions_.reset();
    records_.reset();
}

std::optional<std::string> StatementReport::TwoLineCell(std::string_view value, int width, const TwoLineCellSpec& cell)
{
    const std::vector<std::string>& lines = Measure(value, width + kCellToBox);
    const bool shows = cell.shows == TwoLineCellSpec::OnlyLine ? lines.size() == 1 : lines.size() >= 2;
    if (!shows)
        return std::nullopt;
    return lines[cell.shows == TwoLineCellSpec::SecondOfTwo ? 1 : 0];
}

} // namespace orv
