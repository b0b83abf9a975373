#include "report/untBillPrintJJJYDZD.h"

#include <QImage>
#include <stdexcept>

#include "platform/data/Bytes.h"
#include "platform/data/Gbk.h"
#include "platform/data/Memo.h"
#include "platform/engine/Pictures.h"
#include "platform/engine/WrapMemo.h"
#include "report/LineFitting.h"
#include "statement/RecordFields.h"
#include "statement/Records.h"
#include "statement/StatementTables.h"

namespace orv {

namespace {

const QColor kOlive(128, 128, 0);

// How a control looks; each style is one set of settings.
enum class TStyle {
    OliveTitle, // label: olive bold text on white, left-aligned
    BlackBold,  // label: black bold text on white, left-aligned
    HeadingBox, // shape: olive fill, no outline
    Heading,    // label: white bold text centred on an olive box of its own
    Rule,       // shape: white fill, outlined with the default pen
    Row,        // data-bound text: report font, centred on white
    Picture,    // image
};

struct TControlRow {
    const char* name;
    TStyle style;
    int left, top, width, height; // width 0 on a label: it sizes itself to its caption
    const char* text;             // caption (UTF-8 here, GBK in the report) or picture name
    int field = 0;                // data-bound text: the record field it shows
};

struct TBandRow {
    const char* name;
    TBandType type;
    int height;
};

// Bands in their order of definition.
constexpr TBandRow kBands[] = {
    {"qrbndGroupHeaderBand1", TBandType::GroupHeader, 245},
    {"QRSubDetail1", TBandType::SubDetail, 20},
    {"GroupFooterBand1", TBandType::GroupFooter, 21},
    {"QRBand1", TBandType::GroupHeader, 69},
    {"QRSubDetail2", TBandType::SubDetail, 27},
    {"qrbnd2", TBandType::PageHeader, 286},
    {"QRBand5", TBandType::PageFooter, 296},
    {"QRBand3", TBandType::ColumnHeader, 45},
};

// The customer block with the holdings heading row, in drawing order: a long
// fund account is covered by the sales-agency caption and value drawn after
// it, and each heading box comes before its labels.
constexpr TControlRow kCustomerBand[] = {
    {"QRShape45", TStyle::HeadingBox, 23, 213, 175, 33, ""},
    {"qrlbl3", TStyle::OliveTitle, 68, 190, 0, 16, "账户余额(截止至%s)："},
    {"qrlblCustName", TStyle::BlackBold, 27, 79, 0, 16, "客户名称："},
    {"QRShape52", TStyle::HeadingBox, 674, 213, 99, 33, ""},
    {"QRShape51", TStyle::HeadingBox, 392, 213, 75, 33, ""},
    {"QRShape46", TStyle::HeadingBox, 601, 213, 72, 33, ""},
    {"QRShape47", TStyle::HeadingBox, 262, 213, 129, 33, ""},
    {"QRShape48", TStyle::HeadingBox, 468, 213, 132, 33, ""},
    {"qrlblFundAccoValue", TStyle::BlackBold, 414, 79, 0, 16, "qrlblFundAccoValue"},
    {"qrlblFundAcco", TStyle::BlackBold, 347, 79, 0, 16, "基金账号："},
    {"qrlblAddress", TStyle::BlackBold, 27, 118, 0, 16, "联系地址："},
    {"qrlbl1", TStyle::OliveTitle, 27, 24, 740, 16, "尊敬的%s，您好！"},
    {"qrlbl5", TStyle::Heading, 27, 223, 168, 13, "基金名称"},
    {"qrlbl6", TStyle::Heading, 604, 223, 65, 13, "分红方式"},
    {"qrlbl7", TStyle::Heading, 265, 217, 122, 13, "当前份额"},
    {"qrlbl8", TStyle::Heading, 395, 217, 69, 13, "截止日净值"},
    {"qrlbl9", TStyle::Heading, 471, 217, 126, 13, "基金总市值"},
    {"qrlbl14", TStyle::Heading, 677, 223, 92, 13, "销售机构"},
    {"QRShape1", TStyle::HeadingBox, 199, 213, 62, 33, ""},
    {"QRLabel1", TStyle::Heading, 202, 223, 56, 13, "基金代码"},
    {"qrlblAddressValue", TStyle::BlackBold, 94, 118, 0, 16, "qrlblAddressValue"},
    {"qrlblCustNameValue", TStyle::BlackBold, 94, 79, 0, 16, "qrlblCustNameValue"},
    {"qrlbl2", TStyle::OliveTitle, 27, 50, 740, 16, "如下是您%s到%s的账单信息，请您查阅。"},
    {"qrlblEmail", TStyle::BlackBold, 347, 118, 0, 16, "电子邮箱："},
    {"qrlblEmailValue", TStyle::BlackBold, 414, 118, 0, 16, "qrlblEmailValue"},
    {"qrlblAgencyValue", TStyle::BlackBold, 665, 79, 0, 16, "qrlblAgencyValue"},
    {"qrlblAgency", TStyle::BlackBold, 598, 79, 0, 16, "销售机构："},
    {"qrlblPhone", TStyle::BlackBold, 598, 118, 0, 16, "联系方式："},
    {"qrlblPhoneValue", TStyle::BlackBold, 665, 118, 0, 16, "qrlblPhoneValue"},
    {"qrlblCustNameValueEx", TStyle::BlackBold, 94, 95, 0, 16, "qrlblCustNameValueEx"},
    {"qrlblAddressValueEx", TStyle::BlackBold, 94, 134, 0, 16, "qrlblAddressValueEx"},
    {"qrlblAgencyValueEx", TStyle::BlackBold, 665, 95, 0, 16, "qrlblAgencyValueEx"},
    {"qrlblEmailValueEx", TStyle::BlackBold, 414, 134, 0, 16, "qrlblEmailValueEx"},
    {"QRImage5", TStyle::Picture, 29, 177, 30, 30, "icon-holdings"},
    {"QRLabel15", TStyle::Heading, 471, 230, 126, 13, "(元)"},
    {"QRLabel16", TStyle::Heading, 395, 230, 69, 13, "(元)"},
    {"QRLabel17", TStyle::Heading, 265, 230, 122, 13, "(份)"},
    {"QRShape9", TStyle::Rule, 23, 161, 749, 1, ""},
};

// A holding row: each text shows a field of the holding record.
constexpr TControlRow kHoldingRow[] = {
    {"qrdbtextFundName", TStyle::Row, 23, 3, 175, 13, "", THoldingField::FundName},
    {"QRDBText1", TStyle::Row, 199, 3, 62, 13, "", THoldingField::FundCode},
    {"qrdbtextSum", TStyle::Row, 262, 3, 129, 13, "", THoldingField::Shares},
    {"qrdbtextVal", TStyle::Row, 392, 3, 75, 13, "", THoldingField::NetValue},
    {"qrdbtextNet", TStyle::Row, 468, 3, 132, 13, "", THoldingField::MarketValue},
    {"qrdbtextDivi", TStyle::Row, 601, 3, 72, 13, "", THoldingField::DividendMethod},
    {"qrdbtext3", TStyle::Row, 674, 3, 99, 13, "", THoldingField::Agency},
};

// The transactions title and heading row.
constexpr TControlRow kTransactionsTitle[] = {
    {"QRImage6", TStyle::Picture, 29, 3, 30, 30, "icon-transactions"},
    {"qrlbl4", TStyle::OliveTitle, 66, 17, 0, 16, "交易明细(%s至%s)："},
    {"qrs11", TStyle::HeadingBox, 20, 37, 60, 33, ""},
    {"qrs17", TStyle::HeadingBox, 81, 37, 162, 33, ""},
    {"qrs16", TStyle::HeadingBox, 244, 37, 109, 33, ""},
    {"qrs15", TStyle::HeadingBox, 354, 37, 109, 33, ""},
    {"qrs14", TStyle::HeadingBox, 464, 37, 64, 33, ""},
    {"qrs13", TStyle::HeadingBox, 529, 37, 85, 33, ""},
    {"qrshp1", TStyle::HeadingBox, 615, 37, 69, 33, ""},
    {"qrs12", TStyle::HeadingBox, 685, 37, 89, 33, ""},
    {"qrlbl21", TStyle::Heading, 23, 47, 54, 13, "申请日期"},
    {"QRLabel25", TStyle::Heading, 84, 47, 156, 13, "基金名称"},
    {"QRLabel24", TStyle::Heading, 247, 42, 103, 13, "确认份额"},
    {"QRLabel14", TStyle::Heading, 247, 55, 103, 13, "(份)"},
    {"QRLabel9", TStyle::Heading, 357, 42, 103, 13, "确认金额"},
    {"QRLabel13", TStyle::Heading, 357, 55, 103, 13, "(元)"},
    {"qrlbl19", TStyle::Heading, 466, 42, 58, 13, "基金净值"},
    {"QRLabel12", TStyle::Heading, 466, 55, 58, 13, "(元)"},
    {"qrlbl20", TStyle::Heading, 532, 47, 78, 13, "手续费"},
    {"QRLabel37", TStyle::Heading, 617, 47, 64, 13, "交易类型"},
    {"qrlbl22", TStyle::Heading, 688, 47, 82, 13, "销售机构"},
};

// A transaction row, in drawing order: each two-line cell's single-line
// control comes before its upper and lower controls.
constexpr TControlRow kTransactionRow[] = {
    {"qrdbtext5", TStyle::Row, 81, 7, 162, 13, "", TTransactionField::FundName},
    {"qrdbtext6", TStyle::Row, 244, 7, 109, 13, "", TTransactionField::Shares},
    {"qrdbtext7", TStyle::Row, 354, 7, 109, 13, "", TTransactionField::Amount},
    {"qrdbtext8", TStyle::Row, 464, 7, 64, 13, "", TTransactionField::NetValue},
    {"qrdbtext9", TStyle::Row, 529, 8, 85, 13, "", TTransactionField::Fee},
    {"qrdbtext10", TStyle::Row, 685, 7, 89, 13, "", TTransactionField::Agency},
    {"qrdbtext11", TStyle::Row, 19, 7, 60, 13, "", TTransactionField::Date},
    {"qrdbtext12", TStyle::Row, 615, 7, 69, 13, "", TTransactionField::Kind},
    {"qrdbtext51", TStyle::Row, 81, 1, 162, 13, "", TTransactionField::FundName},
    {"qrdbtext52", TStyle::Row, 81, 13, 162, 13, "", TTransactionField::FundName},
    {"qrdbtext121", TStyle::Row, 615, 1, 69, 13, "", TTransactionField::Kind},
    {"qrdbtext122", TStyle::Row, 615, 13, 69, 13, "", TTransactionField::Kind},
};

// The order in which the preparation binds the transaction row's controls
// (the holding row's are bound in the order of kHoldingRow).
constexpr const char* kTransactionBindOrder[] = {"qrdbtext11", "qrdbtext5",   "qrdbtext51",  "qrdbtext52",
                                                 "qrdbtext6",  "qrdbtext7",   "qrdbtext8",   "qrdbtext9",
                                                 "qrdbtext12", "qrdbtext121", "qrdbtext122", "qrdbtext10"};

// The repeated transaction heading row of continuation pages.
constexpr TControlRow kTransactionsHeading[] = {
    {"QRShape2", TStyle::HeadingBox, 20, 13, 60, 33, ""},
    {"QRShape8", TStyle::HeadingBox, 81, 13, 162, 33, ""},
    {"QRShape7", TStyle::HeadingBox, 244, 13, 109, 33, ""},
    {"QRShape6", TStyle::HeadingBox, 354, 13, 109, 33, ""},
    {"QRShape5", TStyle::HeadingBox, 464, 13, 64, 33, ""},
    {"QRShape4", TStyle::HeadingBox, 529, 13, 85, 33, ""},
    {"QRShape10", TStyle::HeadingBox, 615, 13, 69, 33, ""},
    {"QRShape3", TStyle::HeadingBox, 685, 13, 89, 33, ""},
    {"QRLabel8", TStyle::Heading, 23, 23, 54, 13, "申请日期"},
    {"QRLabel5", TStyle::Heading, 84, 23, 156, 13, "基金名称"},
    {"QRLabel4", TStyle::Heading, 247, 18, 103, 13, "确认份额"},
    {"QRLabel20", TStyle::Heading, 247, 31, 103, 13, "(份)"},
    {"QRLabel3", TStyle::Heading, 357, 18, 103, 13, "确认金额"},
    {"QRLabel19", TStyle::Heading, 357, 31, 103, 13, "(元)"},
    {"QRLabel2", TStyle::Heading, 466, 18, 58, 13, "基金净值"},
    {"QRLabel18", TStyle::Heading, 466, 31, 58, 13, "(元)"},
    {"QRLabel7", TStyle::Heading, 532, 23, 78, 13, "手续费"},
    {"QRLabel11", TStyle::Heading, 617, 23, 64, 13, "交易类型"},
    {"QRLabel10", TStyle::Heading, 688, 23, 82, 13, "销售机构"},
};

constexpr TControlRow kPageHeader[] = {
    {"QRImage1", TStyle::Picture, 0, 0, 794, 286, "banner"},
};

// QRImage4 covers the top 7 pixels of QRImage3's box.
constexpr TControlRow kPageFooter[] = {
    {"QRImage3", TStyle::Picture, 0, 220, 794, 75, "logo"},
    {"QRImage2", TStyle::Picture, 0, 6, 794, 99, "notice-important"},
    {"QRImage4", TStyle::Picture, 0, 105, 794, 122, "notice-risk"},
};

std::string Gbk(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// `pictures`: the folder of replacement pictures (empty: the built-in ones).
std::unique_ptr<TQRPrintable> MakeControl(const TControlRow& row, const QString& pictures)
{
    std::unique_ptr<TQRPrintable> control;
    switch (row.style) {
    case TStyle::OliveTitle:
    case TStyle::BlackBold:
    case TStyle::Heading: {
        auto label = std::make_unique<TQRLabel>(row.name);
        label->Caption = Gbk(row.text);
        label->AutoSize = row.width == 0;
        label->Font.Bold = true;
        label->Font.Color = row.style == TStyle::OliveTitle ? kOlive
                            : row.style == TStyle::Heading  ? QColor(Qt::white)
                                                            : QColor(Qt::black);
        label->Color = row.style == TStyle::Heading ? kOlive : QColor(Qt::white);
        label->Alignment = row.style == TStyle::Heading ? TAlignment::Center : TAlignment::Left;
        control = std::move(label);
        break;
    }
    case TStyle::HeadingBox:
    case TStyle::Rule: {
        auto shape = std::make_unique<TQRShape>(row.name);
        shape->BrushColor = row.style == TStyle::HeadingBox ? kOlive : QColor(Qt::white);
        shape->PenCleared = row.style == TStyle::HeadingBox;
        control = std::move(shape);
        break;
    }
    case TStyle::Row: {
        auto text = std::make_unique<TQRDBText>(row.name);
        text->SetDataField(StatementColumnName(row.field));
        control = std::move(text);
        break;
    }
    case TStyle::Picture: {
        auto image = std::make_unique<TQRImage>(row.name);
        image->Picture = ReportPicture(QString::fromUtf8(row.text), pictures);
        control = std::move(image);
        break;
    }
    }
    control->Left = row.left;
    control->Top = row.top;
    control->Width = row.width;
    control->Height = row.height;
    return control;
}

} // namespace

// The two-line cells of a transaction row: three controls in one cell, the
// single-line one showing a text that measures one display line, the upper and
// lower ones the first two lines of a longer text. Each print sets the control
// to the cell's printed `width`. The text is measured in the measuring box at
// `boxWidth`, 18 pixels wider than the cell in both cells (its text area, 25
// pixels narrower than the box, is then 7 pixels narrower than the cell).
struct TTwoLineCell {
    enum TShows { OnlyLine, FirstOfTwo, SecondOfTwo };
    const char* control;
    int width;
    int boxWidth;
    TShows shows;
};

namespace {

constexpr int kFundNameCell = 152, kKindCell = 69, kCellToBox = 18;

// Each control's print handler is tied to its own row here.
constexpr TTwoLineCell kTwoLineCells[] = {
    {"qrdbtext5", kFundNameCell, kFundNameCell + kCellToBox, TTwoLineCell::OnlyLine},
    {"qrdbtext51", kFundNameCell, kFundNameCell + kCellToBox, TTwoLineCell::FirstOfTwo},
    {"qrdbtext52", kFundNameCell, kFundNameCell + kCellToBox, TTwoLineCell::SecondOfTwo},
    {"qrdbtext12", kKindCell, kKindCell + kCellToBox, TTwoLineCell::OnlyLine},
    {"qrdbtext121", kKindCell, kKindCell + kCellToBox, TTwoLineCell::FirstOfTwo},
    {"qrdbtext122", kKindCell, kKindCell + kCellToBox, TTwoLineCell::SecondOfTwo},
};

} // namespace

const std::vector<std::string>& TfrmBillPrintJJJYDZD::Measure(std::string_view text, int width)
{
    TMeasured& last = FLastMeasured;
    if (last.box != FMeasureBox || last.width != width || last.text != text) {
        last.lines = MeasureLines(*FMeasureBox, text, width);
        last.box = FMeasureBox;
        last.width = width;
        last.text.assign(text);
    }
    return last.lines;
}

void TfrmBillPrintJJJYDZD::FitToLabels(std::string_view text, int width, TQRLabel* first, TQRLabel* second,
                                       TQRLabel* third)
{
    const std::vector<std::string>& lines = Measure(text, width);
    TQRLabel* targets[] = {first, second, third};
    for (size_t i = 0; i < lines.size() && i < 3; ++i) {
        if (targets[i])
            targets[i]->Caption = lines[i];
    }
}

template <typename T>
T* TfrmBillPrintJJJYDZD::Require(std::string_view name) const
{
    TQRPrintable* c = Control(name);
    auto* t = dynamic_cast<T*>(c);
    if (!t)
        throw std::logic_error("The report has no control " + std::string(name) + " of the kind its code needs");
    return t;
}

TfrmBillPrintJJJYDZD::TfrmBillPrintJJJYDZD()
{
    BuildComponents();
    BeforePrint = [this](TQuickRep& s, bool& p) { QuickRepBeforePrint(s, p); };
    AfterPrint = [this](TQuickRep& s) { QuickRepAfterPrint(s); };
    // The statement is called 对账单_<fund account>_<period end>: its print
    // job, its PDF's title and the file a saved one is proposed as.
    DocumentNameParts = [this] {
        return QStringList{QStringLiteral("对账单"), FromGbk(qrlblFundAccoValue->Caption), FromGbk(Trim(FPeriodEnd))};
    };
    DocumentSubject = [this] {
        return QStringLiteral("基金对账单 %1 至 %2").arg(FromGbk(Trim(FPeriodStart)), FromGbk(Trim(FPeriodEnd)));
    };
}

TfrmBillPrintJJJYDZD::~TfrmBillPrintJJJYDZD() { ReleaseTables(); }

void TfrmBillPrintJJJYDZD::SetJob(const TJob& job)
{
    FSeparator = job.options.separator;
    FQualifier = job.options.qualifier;
    FPeriodStart = job.periodStart;
    FPeriodEnd = job.periodEnd;
    FJobLines = job.lines;
    FFirstRecordLine = 4;
    FLastRecordLine = job.lines ? job.lines->Count() - 1 : -1;
}

void TfrmBillPrintJJJYDZD::BuildComponents()
{
    for (const TBandRow& row : kBands) {
        std::unique_ptr<TQRBand> band;
        if (row.type == TBandType::SubDetail)
            band = std::make_unique<TQRSubDetail>(row.name, row.height);
        else
            band = std::make_unique<TQRBand>(row.name, row.type, row.height);
        Bands.push_back(band.get());
        FBands.push_back(std::move(band));
    }
    auto band = [this](std::string_view name) {
        if (TQRBand* b = Band(name))
            return b;
        throw std::logic_error("The report has no band " + std::string(name));
    };
    qrbndGroupHeaderBand1 = band("qrbndGroupHeaderBand1");
    QRSubDetail1 = static_cast<TQRSubDetail*>(band("QRSubDetail1"));
    GroupFooterBand1 = band("GroupFooterBand1");
    QRBand1 = band("QRBand1");
    QRSubDetail2 = static_cast<TQRSubDetail*>(band("QRSubDetail2"));
    qrbnd2 = band("qrbnd2");
    QRBand5 = band("QRBand5");
    QRBand3 = band("QRBand3");

    // Throws TPictureError when a replacement picture cannot be used.
    const QString pictures = PicturesFolder();
    auto fill = [this, &pictures](TQRBand* band, const auto& rows) {
        for (const TControlRow& row : rows) {
            FControls.push_back(MakeControl(row, pictures));
            band->Controls.push_back(FControls.back().get());
        }
    };
    fill(qrbndGroupHeaderBand1, kCustomerBand);
    fill(QRSubDetail1, kHoldingRow);
    fill(QRBand1, kTransactionsTitle);
    fill(QRSubDetail2, kTransactionRow);
    fill(QRBand3, kTransactionsHeading);
    fill(qrbnd2, kPageHeader);
    fill(QRBand5, kPageFooter);

    QRSubDetail1->HeaderBand = qrbndGroupHeaderBand1;
    QRSubDetail1->FooterBand = GroupFooterBand1;
    QRSubDetail2->HeaderBand = QRBand1;
    QRBand3->BeforePrint = [this](TQRBand& s, bool& p) { QRBand3BeforePrint(s, p); };

    auto label = [this](std::string_view name) { return Require<TQRLabel>(name); };
    auto text = [this](std::string_view name) { return Require<TQRDBText>(name); };
    for (const TControlRow& row : kHoldingRow)
        FHoldingTexts.push_back(text(row.name));
    for (const char* name : kTransactionBindOrder)
        FTransactionTexts.push_back(text(name));
    qrlbl1 = label("qrlbl1");
    qrlbl2 = label("qrlbl2");
    qrlbl3 = label("qrlbl3");
    qrlbl4 = label("qrlbl4");
    qrlblCustNameValue = label("qrlblCustNameValue");
    qrlblCustNameValueEx = label("qrlblCustNameValueEx");
    qrlblFundAccoValue = label("qrlblFundAccoValue");
    qrlblAgencyValue = label("qrlblAgencyValue");
    qrlblAgencyValueEx = label("qrlblAgencyValueEx");
    qrlblAddressValue = label("qrlblAddressValue");
    qrlblAddressValueEx = label("qrlblAddressValueEx");
    qrlblEmailValue = label("qrlblEmailValue");
    qrlblEmailValueEx = label("qrlblEmailValueEx");
    qrlblPhoneValue = label("qrlblPhoneValue");
    qrdbtext3 = text("qrdbtext3");
    qrdbtext10 = text("qrdbtext10");
    qrdbtext5 = text("qrdbtext5");
    qrdbtext51 = text("qrdbtext51");
    qrdbtext52 = text("qrdbtext52");
    qrdbtext12 = text("qrdbtext12");
    qrdbtext121 = text("qrdbtext121");
    qrdbtext122 = text("qrdbtext122");

    for (const TTwoLineCell& cell : kTwoLineCells)
        text(cell.control)->OnPrint = [this, &cell](TQRDBText& s, std::string& v) { TwoLineCell(s, v, cell); };

    FInitialCaption1 = qrlbl1->Caption;
    FInitialCaption2 = qrlbl2->Caption;
    FInitialCaption3 = qrlbl3->Caption;
    FInitialCaption4 = qrlbl4->Caption;
}

TQRPrintable* TfrmBillPrintJJJYDZD::Control(std::string_view name) const
{
    for (const auto& c : FControls) {
        if (c->Name == name)
            return c.get();
    }
    return nullptr;
}

TQRBand* TfrmBillPrintJJJYDZD::Band(std::string_view name) const
{
    for (const auto& b : FBands) {
        if (b->Name == name)
            return b.get();
    }
    return nullptr;
}

void TfrmBillPrintJJJYDZD::QuickRepBeforePrint(TQuickRep& /*sender*/, bool& /*printReport*/)
{
    ClearCustomerValues();
    FormatCaptions();
    ReadCustomerRecord();
    BuildTables();
    FillStatementTables(*FJobLines, FFirstRecordLine, FLastRecordLine, FSeparator, FQualifier, *FHoldings,
                        *FTransactions);
    BindHoldings();
    BindTransactions();
}

void TfrmBillPrintJJJYDZD::QuickRepAfterPrint(TQuickRep& /*sender*/) { ReleaseTables(); }

void TfrmBillPrintJJJYDZD::ClearCustomerValues()
{
    for (TQRLabel* l :
         {qrlblCustNameValue, qrlblCustNameValueEx, qrlblFundAccoValue, qrlblAgencyValue, qrlblAgencyValueEx,
          qrlblAddressValue, qrlblAddressValueEx, qrlblEmailValue, qrlblEmailValueEx, qrlblPhoneValue})
        l->Caption.clear();
}

void TfrmBillPrintJJJYDZD::FormatCaptions()
{
    // Formatted from the captions as designed, so a second preparation (a
    // print from the preview window) gives the same texts as the first and
    // never reads a percent sign of an inserted text as a format.
    qrlbl2->Caption = Format(FInitialCaption2, {FPeriodStart, FPeriodEnd});
    qrlbl3->Caption = Format(FInitialCaption3, {FPeriodEnd});
    qrlbl4->Caption = Format(FInitialCaption4, {FPeriodStart, FPeriodEnd});
    // The greeting gets its name from the customer record; without one it greets no name.
    qrlbl1->Caption = Format(FInitialCaption1, {});
}

void TfrmBillPrintJJJYDZD::ReadCustomerRecord()
{
    // The customer record is the first type-1 line of the record range.
    FHeaderLine = 0;
    if (!FJobLines)
        return;
    for (int i = FFirstRecordLine; i <= FLastRecordLine; ++i) {
        if (RecordType(FJobLines->LineView(i)) == '1') {
            FHeaderLine = i;
            break;
        }
    }
    // Without a customer record the block keeps its cleared values.
    if (FHeaderLine == 0)
        return;
    const std::string line = FJobLines->Line(FHeaderLine);
    ForEachCustomerField(line, FSeparator, FQualifier, [this](int field, std::string_view value) {
        switch (field) {
        case TCustomerField::Address:
            FitToLabels(value, 230, qrlblAddressValue, qrlblAddressValueEx, nullptr);
            break;
        case TCustomerField::Name:
            qrlbl1->Caption = Format(FInitialCaption1, {value});
            FitToLabels(value, 230, qrlblCustNameValue, qrlblCustNameValueEx, nullptr);
            break;
        case TCustomerField::FundAccount:
            qrlblFundAccoValue->Caption = std::string(value);
            break;
        case TCustomerField::Agency:
            FitToLabels(value, 120, qrlblAgencyValue, qrlblAgencyValueEx, nullptr);
            break;
        case TCustomerField::Phone:
            qrlblPhoneValue->Caption = std::string(value);
            break;
        case TCustomerField::Email:
            FitToLabels(value, 155, qrlblEmailValue, qrlblEmailValueEx, nullptr);
            break;
        default:
            break;
        }
    });
}

void TfrmBillPrintJJJYDZD::BuildTables()
{
    ReleaseTables();
    FHoldings = CreateStatementTable("mdtTemp2");
    FTransactions = CreateStatementTable("mdtTemp3");
    FHoldings->Open();
    FTransactions->Open();
}

void TfrmBillPrintJJJYDZD::BindHoldings()
{
    QRSubDetail1->DataSet = FHoldings.get();
    for (TQRDBText* t : FHoldingTexts)
        t->SetDataSet(FHoldings.get());
}

void TfrmBillPrintJJJYDZD::BindTransactions()
{
    QRSubDetail2->DataSet = FTransactions.get();
    for (TQRDBText* t : FTransactionTexts)
        t->SetDataSet(FTransactions.get());
}

void TfrmBillPrintJJJYDZD::ReleaseTables()
{
    if (FHoldings) {
        FHoldings->Close();
        DataSetFreed(FHoldings.get());
        FHoldings.reset();
    }
    if (FTransactions) {
        FTransactions->Close();
        DataSetFreed(FTransactions.get());
        FTransactions.reset();
    }
}

void TfrmBillPrintJJJYDZD::QRBand3BeforePrint(TQRBand& /*sender*/, bool& printBand)
{
    // The transaction headings repeat on a new page only once the holdings are
    // done and transactions remain.
    const TMemoryData* holdings = qrdbtext3->DataSet();
    const TMemoryData* transactions = qrdbtext10->DataSet();
    printBand = holdings && transactions && holdings->Eof() && !transactions->Eof();
}

void TfrmBillPrintJJJYDZD::TwoLineCell(TQRDBText& sender, std::string& value, const TTwoLineCell& cell)
{
    sender.Width = cell.width;
    const std::vector<std::string>& lines = Measure(value, cell.boxWidth);
    const bool shows = cell.shows == TTwoLineCell::OnlyLine ? lines.size() == 1 : lines.size() >= 2;
    if (shows) {
        value = lines[cell.shows == TTwoLineCell::SecondOfTwo ? 1 : 0];
    } else {
        value.clear();
        sender.Width = 0;
    }
}

// Each cell control's print handler shows its part of the cell: the one its
// row in kTwoLineCells gave the control.
void TfrmBillPrintJJJYDZD::qrdbtext5Print(TQRDBText& s, std::string& v) { qrdbtext5->OnPrint(s, v); }
void TfrmBillPrintJJJYDZD::qrdbtext51Print(TQRDBText& s, std::string& v) { qrdbtext51->OnPrint(s, v); }
void TfrmBillPrintJJJYDZD::qrdbtext52Print(TQRDBText& s, std::string& v) { qrdbtext52->OnPrint(s, v); }
void TfrmBillPrintJJJYDZD::qrdbtext12Print(TQRDBText& s, std::string& v) { qrdbtext12->OnPrint(s, v); }
void TfrmBillPrintJJJYDZD::qrdbtext121Print(TQRDBText& s, std::string& v) { qrdbtext121->OnPrint(s, v); }
void TfrmBillPrintJJJYDZD::qrdbtext122Print(TQRDBText& s, std::string& v) { qrdbtext122->OnPrint(s, v); }

} // namespace orv
