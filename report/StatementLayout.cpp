#include "report/StatementLayout.h"

#include <QImage>
#include <initializer_list>
#include <string>

#include "platform/data/Bytes.h"
#include "platform/data/Gbk.h"
#include "platform/engine/PictureTexts.h"
#include "platform/engine/Pictures.h"
#include "statement/RecordFields.h"

namespace orv {

namespace {

const QColor kOlive(128, 128, 0);

// How a control looks; each style is one set of settings.
enum class Style {
    OliveTitle, // label: olive bold text on white, left-aligned
    BlackBold,  // label: black bold text on white, left-aligned
    HeadingBox, // shape: olive fill, no outline
    Heading,    // label: white bold text centred on an olive box of its own
    Rule,       // shape: white fill, outlined with the default pen
    Row,        // data-bound text: report font, centred on white
    Picture,    // image
};

struct ControlRow {
    const char* name;
    Style style;
    int left, top, width, height; // width 0 on a label: it sizes itself to its caption
    const char* text;             // caption (UTF-8 here, GBK in the report) or picture name
    int field = 0;                // data-bound text: the record field it shows
};

struct BandRow {
    const char* name;
    BandType type;
    int height;
};

// Bands in their order of definition.
constexpr BandRow kBands[] = {
    {"customerBlock", BandType::GroupHeader, 245}, {"holdingRows", BandType::SubDetail, 20},
    {"holdingsFooter", BandType::GroupFooter, 21}, {"transactionsHeader", BandType::GroupHeader, 69},
    {"transactionRows", BandType::SubDetail, 27},  {"pageHeader", BandType::PageHeader, 286},
    {"pageFooter", BandType::PageFooter, 296},     {"continuedHeading", BandType::ColumnHeader, 45},
};

// The customer block with the holdings heading row, in drawing order: a long
// fund account is covered by the sales-agency caption and value drawn after
// it, and each heading box comes before its labels.
constexpr ControlRow kCustomerBand[] = {
    {"holdingsFundNameBox", Style::HeadingBox, 23, 213, 175, 33, ""},
    {"balanceTitle", Style::OliveTitle, 68, 190, 0, 16, "账户余额(截止至%s)："},
    {"customerNameCaption", Style::BlackBold, 27, 79, 0, 16, "客户名称："},
    {"holdingsAgencyBox", Style::HeadingBox, 674, 213, 99, 33, ""},
    {"holdingsNetValueBox", Style::HeadingBox, 392, 213, 75, 33, ""},
    {"holdingsDividendBox", Style::HeadingBox, 601, 213, 72, 33, ""},
    {"holdingsSharesBox", Style::HeadingBox, 262, 213, 129, 33, ""},
    {"holdingsMarketValueBox", Style::HeadingBox, 468, 213, 132, 33, ""},
    {"fundAccountValue", Style::BlackBold, 414, 79, 0, 16, ""},
    {"fundAccountCaption", Style::BlackBold, 347, 79, 0, 16, "基金账号："},
    {"addressCaption", Style::BlackBold, 27, 118, 0, 16, "联系地址："},
    {"greeting", Style::OliveTitle, 27, 24, 740, 16, "尊敬的%s，您好！"},
    {"holdingsFundNameHeading", Style::Heading, 27, 223, 168, 13, "基金名称"},
    {"holdingsDividendHeading", Style::Heading, 604, 223, 65, 13, "分红方式"},
    {"holdingsSharesHeading", Style::Heading, 265, 217, 122, 13, "当前份额"},
    {"holdingsNetValueHeading", Style::Heading, 395, 217, 69, 13, "截止日净值"},
    {"holdingsMarketValueHeading", Style::Heading, 471, 217, 126, 13, "基金总市值"},
    {"holdingsAgencyHeading", Style::Heading, 677, 223, 92, 13, "销售机构"},
    {"holdingsFundCodeBox", Style::HeadingBox, 199, 213, 62, 33, ""},
    {"holdingsFundCodeHeading", Style::Heading, 202, 223, 56, 13, "基金代码"},
    {"addressValue", Style::BlackBold, 94, 118, 0, 16, ""},
    {"customerNameValue", Style::BlackBold, 94, 79, 0, 16, ""},
    {"periodLine", Style::OliveTitle, 27, 50, 740, 16, "如下是您%s到%s的账单信息，请您查阅。"},
    {"emailCaption", Style::BlackBold, 347, 118, 0, 16, "电子邮箱："},
    {"emailValue", Style::BlackBold, 414, 118, 0, 16, ""},
    {"agencyValue", Style::BlackBold, 665, 79, 0, 16, ""},
    {"agencyCaption", Style::BlackBold, 598, 79, 0, 16, "销售机构："},
    {"phoneCaption", Style::BlackBold, 598, 118, 0, 16, "联系方式："},
    {"phoneValue", Style::BlackBold, 665, 118, 0, 16, ""},
    {"customerNameLowerLine", Style::BlackBold, 94, 95, 0, 16, ""},
    {"addressLowerLine", Style::BlackBold, 94, 134, 0, 16, ""},
    {"agencyLowerLine", Style::BlackBold, 665, 95, 0, 16, ""},
    {"emailLowerLine", Style::BlackBold, 414, 134, 0, 16, ""},
    {"holdingsIcon", Style::Picture, 29, 177, 30, 30, "icon-holdings"},
    {"holdingsMarketValueUnit", Style::Heading, 471, 230, 126, 13, "(元)"},
    {"holdingsNetValueUnit", Style::Heading, 395, 230, 69, 13, "(元)"},
    {"holdingsSharesUnit", Style::Heading, 265, 230, 122, 13, "(份)"},
    {"customerRule", Style::Rule, 23, 161, 749, 1, ""},
};

// A holding row: each text shows a field of the holding record.
constexpr ControlRow kHoldingRow[] = {
    {"holdingFundName", Style::Row, 23, 3, 175, 13, "", HoldingField::FundName},
    {"holdingFundCode", Style::Row, 199, 3, 62, 13, "", HoldingField::FundCode},
    {"holdingShares", Style::Row, 262, 3, 129, 13, "", HoldingField::Shares},
    {"holdingNetValue", Style::Row, 392, 3, 75, 13, "", HoldingField::NetValue},
    {"holdingMarketValue", Style::Row, 468, 3, 132, 13, "", HoldingField::MarketValue},
    {"holdingDividendMethod", Style::Row, 601, 3, 72, 13, "", HoldingField::DividendMethod},
    {"holdingAgency", Style::Row, 674, 3, 99, 13, "", HoldingField::Agency},
};

// The transactions title; the heading row follows it in its band.
constexpr ControlRow kTransactionsTitle[] = {
    {"transactionsIcon", Style::Picture, 29, 3, 30, 30, "icon-transactions"},
    {"transactionsTitle", Style::OliveTitle, 66, 17, 0, 16, "交易明细(%s至%s)："},
};

// The transaction heading row, in drawing order (each heading box before its
// labels), with its top at 0: below the title at the top of the transactions,
// and again at the top of every continuation page. Each control's name is
// its band's prefix followed by the name here.
constexpr ControlRow kTransactionHeadingRow[] = {
    {"DateBox", Style::HeadingBox, 20, 0, 60, 33, ""},
    {"FundNameBox", Style::HeadingBox, 81, 0, 162, 33, ""},
    {"SharesBox", Style::HeadingBox, 244, 0, 109, 33, ""},
    {"AmountBox", Style::HeadingBox, 354, 0, 109, 33, ""},
    {"NetValueBox", Style::HeadingBox, 464, 0, 64, 33, ""},
    {"FeeBox", Style::HeadingBox, 529, 0, 85, 33, ""},
    {"KindBox", Style::HeadingBox, 615, 0, 69, 33, ""},
    {"AgencyBox", Style::HeadingBox, 685, 0, 89, 33, ""},
    {"DateHeading", Style::Heading, 23, 10, 54, 13, "申请日期"},
    {"FundNameHeading", Style::Heading, 84, 10, 156, 13, "基金名称"},
    {"SharesHeading", Style::Heading, 247, 5, 103, 13, "确认份额"},
    {"SharesUnit", Style::Heading, 247, 18, 103, 13, "(份)"},
    {"AmountHeading", Style::Heading, 357, 5, 103, 13, "确认金额"},
    {"AmountUnit", Style::Heading, 357, 18, 103, 13, "(元)"},
    {"NetValueHeading", Style::Heading, 466, 5, 58, 13, "基金净值"},
    {"NetValueUnit", Style::Heading, 466, 18, 58, 13, "(元)"},
    {"FeeHeading", Style::Heading, 532, 10, 78, 13, "手续费"},
    {"KindHeading", Style::Heading, 617, 10, 64, 13, "交易类型"},
    {"AgencyHeading", Style::Heading, 688, 10, 82, 13, "销售机构"},
};

// Where the heading row lies in each band that holds it.
struct HeadingPlace {
    const char* band;
    const char* prefix; // of its controls' names
    int top;
};
constexpr HeadingPlace kHeadingPlaces[] = {
    {"transactionsHeader", "transactions", 37},
    {"continuedHeading", "continued", 13},
};

// A transaction row, in drawing order: each two-line cell's single-line
// control comes before its upper and lower controls. The fund-name cell's
// controls are 10 pixels narrower than its heading box: their text stays
// clear of the shares cell.
constexpr ControlRow kTransactionRow[] = {
    {"fundNameLine", Style::Row, 81, 7, 152, 13, "", TransactionField::FundName},
    {"transactionShares", Style::Row, 244, 7, 109, 13, "", TransactionField::Shares},
    {"transactionAmount", Style::Row, 354, 7, 109, 13, "", TransactionField::Amount},
    {"transactionNetValue", Style::Row, 464, 7, 64, 13, "", TransactionField::NetValue},
    {"transactionFee", Style::Row, 529, 8, 85, 13, "", TransactionField::Fee},
    {"transactionAgency", Style::Row, 685, 7, 89, 13, "", TransactionField::Agency},
    {"transactionDate", Style::Row, 19, 7, 60, 13, "", TransactionField::Date},
    {"kindLine", Style::Row, 615, 7, 69, 13, "", TransactionField::Kind},
    {"fundNameUpperLine", Style::Row, 81, 1, 152, 13, "", TransactionField::FundName},
    {"fundNameLowerLine", Style::Row, 81, 13, 152, 13, "", TransactionField::FundName},
    {"kindUpperLine", Style::Row, 615, 1, 69, 13, "", TransactionField::Kind},
    {"kindLowerLine", Style::Row, 615, 13, 69, 13, "", TransactionField::Kind},
};

constexpr ControlRow kPageHeader[] = {
    {"banner", Style::Picture, 0, 0, 794, 286, "banner"},
};

// riskNotice covers the top 7 pixels of logo's box.
constexpr ControlRow kPageFooter[] = {
    {"logo", Style::Picture, 0, 220, 794, 75, "logo"},
    {"importantNotice", Style::Picture, 0, 6, 794, 99, "notice-important"},
    {"riskNotice", Style::Picture, 0, 105, 794, 122, "notice-risk"},
};

// What each control is in the statement's logical structure (a tagged PDF's
// reading order): the title, the greeting and period, the customer's
// label-value pairs, each table's heading and column headings, the cells,
// the notices and the logo. Every other control is decoration; the heading
// row repeated on a continuation page is too, as its first print names the
// columns already.
struct RoleRow {
    const char* control;
    Role role;
    std::uint8_t part;
};
constexpr RoleRow kRoles[] = {
    {"banner", Role::Title, 0},
    {"greeting", Role::Paragraph, 0},
    {"periodLine", Role::Paragraph, 1},
    {"customerNameCaption", Role::Label, 0},
    {"customerNameValue", Role::Value, 0},
    {"customerNameLowerLine", Role::Value, 0},
    {"fundAccountCaption", Role::Label, 1},
    {"fundAccountValue", Role::Value, 1},
    {"agencyCaption", Role::Label, 2},
    {"agencyValue", Role::Value, 2},
    {"agencyLowerLine", Role::Value, 2},
    {"addressCaption", Role::Label, 3},
    {"addressValue", Role::Value, 3},
    {"addressLowerLine", Role::Value, 3},
    {"emailCaption", Role::Label, 4},
    {"emailValue", Role::Value, 4},
    {"emailLowerLine", Role::Value, 4},
    {"phoneCaption", Role::Label, 5},
    {"phoneValue", Role::Value, 5},
    {"balanceTitle", Role::Heading, 0},
    {"holdingsFundNameHeading", Role::HeaderCell, 0},
    {"holdingsFundCodeHeading", Role::HeaderCell, 1},
    {"holdingsSharesHeading", Role::HeaderCell, 2},
    {"holdingsSharesUnit", Role::HeaderCell, 2},
    {"holdingsNetValueHeading", Role::HeaderCell, 3},
    {"holdingsNetValueUnit", Role::HeaderCell, 3},
    {"holdingsMarketValueHeading", Role::HeaderCell, 4},
    {"holdingsMarketValueUnit", Role::HeaderCell, 4},
    {"holdingsDividendHeading", Role::HeaderCell, 5},
    {"holdingsAgencyHeading", Role::HeaderCell, 6},
    {"holdingFundName", Role::Cell, 0},
    {"holdingFundCode", Role::Cell, 1},
    {"holdingShares", Role::Cell, 2},
    {"holdingNetValue", Role::Cell, 3},
    {"holdingMarketValue", Role::Cell, 4},
    {"holdingDividendMethod", Role::Cell, 5},
    {"holdingAgency", Role::Cell, 6},
    {"transactionsTitle", Role::Heading, 1},
    {"transactionsDateHeading", Role::HeaderCell, 0},
    {"transactionsFundNameHeading", Role::HeaderCell, 1},
    {"transactionsSharesHeading", Role::HeaderCell, 2},
    {"transactionsSharesUnit", Role::HeaderCell, 2},
    {"transactionsAmountHeading", Role::HeaderCell, 3},
    {"transactionsAmountUnit", Role::HeaderCell, 3},
    {"transactionsNetValueHeading", Role::HeaderCell, 4},
    {"transactionsNetValueUnit", Role::HeaderCell, 4},
    {"transactionsFeeHeading", Role::HeaderCell, 5},
    {"transactionsKindHeading", Role::HeaderCell, 6},
    {"transactionsAgencyHeading", Role::HeaderCell, 7},
    {"transactionDate", Role::Cell, 0},
    {"fundNameLine", Role::Cell, 1},
    {"fundNameUpperLine", Role::Cell, 1},
    {"fundNameLowerLine", Role::Cell, 1},
    {"transactionShares", Role::Cell, 2},
    {"transactionAmount", Role::Cell, 3},
    {"transactionNetValue", Role::Cell, 4},
    {"transactionFee", Role::Cell, 5},
    {"kindLine", Role::Cell, 6},
    {"kindUpperLine", Role::Cell, 6},
    {"kindLowerLine", Role::Cell, 6},
    {"transactionAgency", Role::Cell, 7},
    {"importantNotice", Role::Figure, 0},
    {"riskNotice", Role::Figure, 1},
    {"logo", Role::Figure, 2},
};

std::string Gbk(const char* utf8) { return ToGbk(QString::fromUtf8(utf8)); }

// `pictures`: the folder of replacement pictures (empty: the built-in ones).
std::unique_ptr<Printable> MakeControl(const ControlRow& row, const QString& pictures)
{
    std::unique_ptr<Printable> control;
    switch (row.style) {
    case Style::OliveTitle:
    case Style::BlackBold:
    case Style::Heading: {
        auto label = std::make_unique<Label>(row.name);
        label->caption = Gbk(row.text);
        label->autoSize = row.width == 0;
        label->font.bold = true;
        label->font.color = row.style == Style::OliveTitle ? kOlive
                            : row.style == Style::Heading  ? QColor(Qt::white)
                                                           : QColor(Qt::black);
        label->color = row.style == Style::Heading ? kOlive : QColor(Qt::white);
        label->alignment = row.style == Style::Heading ? Alignment::Center : Alignment::Left;
        control = std::move(label);
        break;
    }
    case Style::HeadingBox:
    case Style::Rule: {
        auto shape = std::make_unique<Shape>(row.name);
        shape->brushColor = row.style == Style::HeadingBox ? kOlive : QColor(Qt::white);
        shape->penCleared = row.style == Style::HeadingBox;
        control = std::move(shape);
        break;
    }
    case Style::Row: {
        auto text = std::make_unique<FieldText>(row.name);
        text->field = row.field;
        control = std::move(text);
        break;
    }
    case Style::Picture: {
        auto image = std::make_unique<PictureBox>(row.name);
        image->picture = ReportPicture(QString::fromUtf8(row.text), pictures);
        image->alt = PictureText(QString::fromUtf8(row.text), pictures);
        control = std::move(image);
        break;
    }
    }
    control->left = row.left;
    control->top = row.top;
    control->width = row.width;
    control->height = row.height;
    return control;
}

} // namespace

StatementLayout BuildStatementLayout(const QString& pictures)
{
    StatementLayout layout;
    for (const BandRow& row : kBands) {
        if (row.type == BandType::SubDetail)
            layout.bands.push_back(std::make_unique<DetailBand>(row.name, row.height));
        else
            layout.bands.push_back(std::make_unique<Band>(row.name, row.type, row.height));
    }
    auto fill = [&layout, &pictures](const char* bandName, const auto& rows) {
        Band* band = nullptr;
        for (const auto& b : layout.bands) {
            if (b->name == bandName)
                band = b.get();
        }
        for (const ControlRow& row : rows) {
            layout.controls.push_back(MakeControl(row, pictures));
            band->controls.push_back(layout.controls.back().get());
        }
    };
    fill("customerBlock", kCustomerBand);
    fill("holdingRows", kHoldingRow);
    auto headingRow = [&fill](const HeadingPlace& place) {
        for (ControlRow row : kTransactionHeadingRow) {
            const std::string name = std::string(place.prefix) + row.name;
            row.name = name.c_str();
            row.top += place.top;
            fill(place.band, std::initializer_list<ControlRow>{row});
        }
    };
    fill("transactionsHeader", kTransactionsTitle);
    headingRow(kHeadingPlaces[0]);
    fill("transactionRows", kTransactionRow);
    headingRow(kHeadingPlaces[1]);
    fill("pageHeader", kPageHeader);
    fill("pageFooter", kPageFooter);
    for (const RoleRow& row : kRoles) {
        for (const auto& control : layout.controls) {
            if (control->name == row.control) {
                control->role = row.role;
                control->part = row.part;
            }
        }
    }
    return layout;
}

} // namespace orv
