// Statements saved as files are tagged PDF, read back as a screen reader's
// tools read them: poppler's structure text (what a reader gets, in order),
// our own check of the machine-checkable conditions of PDF/UA-1 over the
// written file (support/TaggedPdf.h), and PDFBox's PDF/A-1b preflight. The
// statements are composed and saved in the test, the same pages through the
// same page store and save as the preview's "Save as PDF".
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

#include "platform/data/Errors.h"
#include "platform/data/LineStore.h"
#include "platform/engine/FontTable.h"
#include "platform/engine/PictureTexts.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/system/PageStore.h"
#include "platform/system/ReportRuns.h"
#include "platform/system/SavedPdf.h"
#include "report/StatementReport.h"
#include "statement/Job.h"
#include "support/E2e.h"
#include "support/PdfChecks.h"
#include "support/StatementJobs.h"
#include "support/TaggedPdf.h"

namespace {

using namespace orv;
using namespace orv::e2e;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The statement of job file bytes `job`, saved as the preview saves it.
std::string Saved(const std::string& job, const std::string& name)
{
    LineStore lines;
    lines.SetText(job);
    StatementReport report;
    report.SetJob(JobOf(lines, {}));
    PageStore pages(report.Fonts());
    EXPECT_TRUE(report.Generate([&](Page&& page) { pages.Add(page); }));
    const std::string path = MakeTempDir() + "/" + name + ".pdf";
    QString error;
    EXPECT_TRUE(SavePdf(pages, DocumentInfoOf(report), QString::fromStdString(path), error)) << error.toStdString();
    return path;
}

std::string GeneratedJob(int holdings, int transactions)
{
    const std::string path = MakeTempDir() + "/generated.job";
    const RunResult made = RunProgram("python3",
                                      {ORVANE_SOURCE_DIR "/bench/gen_job.py", "--holdings", std::to_string(holdings),
                                       "--transactions", std::to_string(transactions), path},
                                      {}, 60000);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return ReadAll(path);
}

// A customer whose name, address and agency hold characters beyond GBK
// (GB 18030's four-byte codes, drawn from the fallback faces).
std::string RareCharactersJob()
{
    return "1\r\n1\r\n20240101\r\n20241231\r\n" +
           CustomerLine({{CustomerField::Name, "\xCD\xF5\x95\x32\xB7\x30\x95\x36\x97\x38\xCC\xD5\x86\xB4"},
                         {CustomerField::Address, Gbk("北京市") + "\x81\x39\xEE\x39\xFE\x9F" + Gbk("路")},
                         {CustomerField::Agency, Gbk("示例") + "\xFE\x51" + Gbk("银行")},
                         {CustomerField::FundAccount, "880012345678"}}) +
           "\r\n" + HoldingAndTransactionRecords(30);
}

// The example, a typical statement, a long one and one of rare characters
// pass the structure check and stay PDF/A-1b.
TEST(TaggedPdf, SavedStatementsPassTheStructureCheckAndStayPdfA)
{
    struct Case {
        const char* what;
        std::string job;
        int tables; // the tables a reader finds
    };
    const Case cases[] = {
        {"example", ReadAll(ORVANE_SOURCE_DIR "/examples/statement.job"), 2},
        {"typical", GeneratedJob(5, 20), 2},
        {"long", GeneratedJob(50, 2000), 2},
        {"rare", RareCharactersJob(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.job.empty());
        const std::string path = Saved(c.job, c.what);
        const TagReport report = CheckTags(path);
        EXPECT_TRUE(WellTagged(path));
        EXPECT_EQ(std::count(report.types.begin(), report.types.end(), "Table"), c.tables);
        EXPECT_EQ(std::count(report.types.begin(), report.types.end(), "H1"), 1);
        // The two notices and the logo, once however many pages print them.
        EXPECT_EQ(std::count(report.types.begin(), report.types.end(), "Figure"), 4);
        EXPECT_TRUE(ValidPdfA1b(path));
    }
}

// One structure element as pdfinfo -struct-text prints it: its depth in the
// tree, its type, and its own text (the lines of its marked content, joined).
struct Outlined {
    int depth;
    std::string type;
    std::string text;
    bool operator==(const Outlined&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outlined& e)
{
    return out << std::string(std::size_t(e.depth) * 2, ' ') << e.type << " \"" << e.text << "\"";
}

std::vector<Outlined> StructureText(const std::string& path)
{
    const RunResult run = RunProgram("pdfinfo", {"-struct-text", path}, {}, 60000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<Outlined> outline;
    for (const std::string& line : Lines(run.out)) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos)
            continue;
        if (line[indent] == '"') {
            if (!outline.empty())
                outline.back().text += line.substr(indent + 1, line.size() - indent - 2);
        } else if (line[indent] != '/') {
            std::string type = line.substr(indent, line.find_first_of(" :", indent) - indent);
            outline.push_back({int(indent / 2), type, {}});
        }
    }
    return outline;
}

// What a reader of tags gets from the example statement: its parts in the
// statement's order, each table cell in a row under its column's heading,
// and the notices and the logo at the end.
TEST(TaggedPdf, ReadersOfTagsGetTheExampleInTheStatementsOrder)
{
    const std::string path = Saved(ReadAll(ORVANE_SOURCE_DIR "/examples/statement.job"), "example");
    const std::vector<Outlined> outline = StructureText(path);
    const std::vector<Outlined> opening = {
        {0, "Document", ""},
        {1, "H1", ""},
        {2, "Figure", ""},
        {1, "P", "尊敬的示例智慧城市科技发展研究院有限公司第一分公司，您好！"},
        {1, "P", "如下是您2026-01-01到2026-06-30的账单信息，请您查阅。"},
        {1, "L", ""},
        {2, "LI", ""},
        {3, "Lbl", "客户名称："},
        {3, "LBody", "示例智慧城市科技发展研究院有限公司第一分公司"},
        {2, "LI", ""},
        {3, "Lbl", "基金账号："},
        {3, "LBody", "880012345678"},
        {2, "LI", ""},
        {3, "Lbl", "销售机构："},
        {3, "LBody", "示例基金销售股份有限公司"},
        {2, "LI", ""},
        {3, "Lbl", "联系地址："},
        {3, "LBody", "示例省示例市滨江新区望江东路1688号示例国际金融中心A座2301室"},
        {2, "LI", ""},
        {3, "Lbl", "电子邮箱："},
        {3, "LBody", "finance.department@example-customer.com"},
        {2, "LI", ""},
        {3, "Lbl", "联系方式："},
        {3, "LBody", "0571-88886666"},
        {1, "H2", "账户余额(截止至2026-06-30)："},
        {1, "Table", ""},
        {2, "THead", ""},
        {3, "TR", ""},
        {4, "TH", "基金名称"},
        {4, "TH", "基金代码"},
        {4, "TH", "当前份额(份)"},
        {4, "TH", "截止日净值(元)"},
        {4, "TH", "基金总市值(元)"},
        {4, "TH", "分红方式"},
        {4, "TH", "销售机构"},
        {2, "TBody", ""},
        {3, "TR", ""},
        {4, "TD", "示例成长精选混合型证券投资基"},
        {4, "TD", "000101"},
        {4, "TD", "1934.86"},
        {4, "TD", "2.2919"},
        {4, "TD", "4434.51"},
        {4, "TD", "红利再投资"},
        {4, "TD", "示例证券股份有限"},
    };
    const std::vector<Outlined> transactions = {
        {1, "H2", "交易明细(2026-01-01至2026-06-30)："},
        {1, "Table", ""},
        {2, "THead", ""},
        {3, "TR", ""},
        {4, "TH", "申请日期"},
        {4, "TH", "基金名称"},
        {4, "TH", "确认份额(份)"},
        {4, "TH", "确认金额(元)"},
        {4, "TH", "基金净值(元)"},
        {4, "TH", "手续费"},
        {4, "TH", "交易类型"},
        {4, "TH", "销售机构"},
        {2, "TBody", ""},
        {3, "TR", ""},
        {4, "TD", "2026-01-01"},
        {4, "TD", "示例稳健收益债券型证券投资基金A类"},
        {4, "TD", "20037.27"},
        {4, "TD", "29146.22"},
        {4, "TD", "1.4546"},
        {4, "TD", "43.72"},
        {4, "TD", "申购"},
        {4, "TD", "示例证券股份有"},
    };
    const std::vector<Outlined> closing = {{1, "Figure", ""}, {1, "Figure", ""}, {1, "Figure", ""}};
    ASSERT_GT(outline.size(), opening.size() + transactions.size() + closing.size());
    EXPECT_EQ(std::vector<Outlined>(outline.begin(), outline.begin() + std::ptrdiff_t(opening.size())), opening);
    const auto second = std::find(outline.begin() + 1, outline.end(), transactions.front());
    ASSERT_NE(second, outline.end());
    ASSERT_GE(outline.end() - second, std::ptrdiff_t(transactions.size()));
    EXPECT_EQ(std::vector<Outlined>(second, second + std::ptrdiff_t(transactions.size())), transactions);
    EXPECT_EQ(std::vector<Outlined>(outline.end() - 3, outline.end()), closing);

    // Every row of either table, on whichever page, has a cell under each of its table's headings.
    int tables = 0, bodies = 0, rows = 0;
    std::size_t headings = 0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        if (outline[i].type == "Table") {
            ++tables;
            headings = 0;
            for (std::size_t j = i + 1; j < outline.size() && outline[j].depth > 1; ++j)
                headings += outline[j].type == "TH";
        }
        bodies += outline[i].type == "TBody";
        if (outline[i].type != "TR" || outline[i - 1].type == "THead")
            continue;
        ++rows;
        std::size_t cells = 0;
        for (std::size_t j = i + 1; j < outline.size() && outline[j].depth > 3; ++j)
            cells += outline[j].type == "TD";
        EXPECT_EQ(cells, headings) << "row " << rows;
    }
    EXPECT_EQ(tables, 2);
    // The transactions go on over the three pages, one table with a body on each.
    EXPECT_EQ(bodies, 4);
    EXPECT_EQ(rows, 5 + 30); // the example's holdings and transactions
}

// A cell whose text is control characters only (a job's stray bytes) draws
// no glyph: it is an empty cell, and the cells after it, gathered into the
// same run of text, keep their own texts.
TEST(TaggedPdf, ABlankCellLeavesTheNextCellsTheirTexts)
{
    auto fonts = std::make_shared<FontTable>();
    const std::uint8_t font = fonts->Index(FontSpec{});
    Page page;
    page.number = 1;
    auto add = [&page](Primitive::Kind kind, Role role, std::uint8_t part, QRectF rect, const char* text = "") {
        Primitive& p = page.prims.emplace_back();
        p.kind = kind;
        p.role = role;
        p.part = part;
        p.rect = rect;
        p.color = kind == Primitive::Fill ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        p.text = QString::fromUtf8(text);
    };
    const char* const headings[] = {"日期", "费用", "类型"};
    const char* const rows[][3] = {{"2024-01-02", "1.00", "申购"}, {"2024-01-03", "\x01\x02", "赎回"}};
    add(Primitive::Fill, Role::BandStart, 0, {0, 100, 794, 20});
    for (std::uint8_t column = 0; column < 3; ++column)
        add(Primitive::Text, Role::HeaderCell, column, {100.0 + 100 * column, 115, 0, 0}, headings[column]);
    for (int row = 0; row < 2; ++row) {
        add(Primitive::Fill, Role::BandStart, 0, {0, 120.0 + 20 * row, 794, 20});
        for (std::uint8_t column = 0; column < 3; ++column)
            add(Primitive::Text, Role::Cell, column, {100.0 + 100 * column, 135.0 + 20 * row, 0, 0}, rows[row][column]);
    }
    for (Primitive& p : page.prims)
        p.font = font;
    PdfDocument pdf({QStringLiteral("blank"), {}}, Tagging::Tagged);
    pdf.Paint(page, *fonts);
    const std::string path = MakeTempDir() + "/blank.pdf";
    {
        std::ofstream out(path, std::ios::binary);
        pdf.Finish([&](QByteArrayView piece) { out.write(piece.data(), piece.size()); });
    }
    EXPECT_TRUE(WellTagged(path));
    std::vector<std::string> cells;
    for (const Outlined& e : StructureText(path)) {
        if (e.type == "TH" || e.type == "TD")
            cells.push_back(e.type + " " + e.text);
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"TH 日期", "TH 费用", "TH 类型", "TD 2024-01-02", "TD 1.00", "TD 申购",
                                               "TD 2024-01-03", "TD ", "TD 赎回"}));
}

// The written file, changed as a faulty writer would have written it.
std::string Changed(const std::string& path, const std::function<void(QPDF&)>& change, const std::string& name)
{
    QPDF pdf;
    pdf.processFile(path.c_str());
    change(pdf);
    const std::string out = MakeTempDir() + "/" + name + ".pdf";
    QPDFWriter writer(pdf, out.c_str());
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    return out;
}

// The first structure element of type `type`, in the tree's order.
QPDFObjectHandle FirstElement(QPDF& pdf, const std::string& type)
{
    std::vector<QPDFObjectHandle> todo{pdf.getRoot().getKey("/StructTreeRoot").getKey("/K")};
    while (!todo.empty()) {
        QPDFObjectHandle e = todo.front();
        todo.erase(todo.begin());
        if (e.isArray()) {
            for (QPDFObjectHandle item : e.aitems())
                todo.push_back(item);
            continue;
        }
        if (!e.isDictionary())
            continue;
        if (e.getKey("/S").isNameAndEquals(type))
            return e;
        todo.push_back(e.getKey("/K"));
    }
    return QPDFObjectHandle::newNull();
}

void ChangeFirstPageContent(QPDF& pdf, const std::string& from, const std::string& to)
{
    QPDFObjectHandle page = pdf.getAllPages().front();
    QPDFObjectHandle content = page.getKey("/Contents");
    const auto data = content.getStreamData();
    std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    content.replaceStreamData(text, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
}

// The structure check finds each fault a writer could make; the file as
// written has none of them.
TEST(TaggedPdf, TheStructureCheckFindsEachFault)
{
    const std::string path = Saved(ReadAll(ORVANE_SOURCE_DIR "/examples/statement.job"), "example");
    ASSERT_TRUE(WellTagged(path));
    struct Case {
        const char* fault;
        std::function<void(QPDF&)> change;
    };
    const Case cases[] = {
        {"no /Lang", [](QPDF& pdf) { pdf.getRoot().removeKey("/Lang"); }},
        {"no /DisplayDocTitle true", [](QPDF& pdf) { pdf.getRoot().removeKey("/ViewerPreferences"); }},
        {"a Figure without /Alt", [](QPDF& pdf) { FirstElement(pdf, "/Figure").removeKey("/Alt"); }},
        {"a TH without /A", [](QPDF& pdf) { FirstElement(pdf, "/TH").removeKey("/A"); }},
        {"a heading level skipped",
         [](QPDF& pdf) { FirstElement(pdf, "/H1").replaceKey("/S", QPDFObjectHandle::newName("/H3")); }},
        {"neither standard nor mapped",
         [](QPDF& pdf) { FirstElement(pdf, "/TD").replaceKey("/S", QPDFObjectHandle::newName("/Cell")); }},
        {"names another parent",
         [](QPDF& pdf) { FirstElement(pdf, "/TD").replaceKey("/P", FirstElement(pdf, "/Document")); }},
        {"the parent tree says another element holds id",
         [](QPDF& pdf) {
             QPDFObjectHandle nums = pdf.getRoot().getKey("/StructTreeRoot").getKey("/ParentTree").getKey("/Nums");
             QPDFObjectHandle ids = nums.getArrayItem(1);
             QPDFObjectHandle first = ids.getArrayItem(0);
             ids.setArrayItem(0, ids.getArrayItem(1));
             ids.setArrayItem(1, first);
         }},
        {"a row of 6 cells in a table of 7 column headings",
         [](QPDF& pdf) {
             QPDFObjectHandle cells = FirstElement(pdf, "/TD").getKey("/P").getKey("/K");
             cells.eraseItem(cells.getArrayNItems() - 1);
         }},
        {"is neither tagged nor an artifact",
         [](QPDF& pdf) { ChangeFirstPageContent(pdf, "/Artifact BMC", "/Span BMC"); }},
        {"is both tagged and an artifact",
         [](QPDF& pdf) { ChangeFirstPageContent(pdf, "/P<</MCID", "/Artifact BMC\n/P<</MCID"); }},
        {"belongs to no element", [](QPDF& pdf) { ChangeFirstPageContent(pdf, "/P<</MCID ", "/P<</MCID 99999"); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const TagReport report = CheckTags(Changed(path, c.change, "changed" + std::to_string(++n)));
        const bool found = std::any_of(report.faults.begin(), report.faults.end(),
                                       [&](const std::string& f) { return f.find(c.fault) != std::string::npos; });
        EXPECT_TRUE(found) << ::testing::PrintToString(report.faults);
    }
}

// A print job carries no structure (a printer reads none); its words and
// pixels are those of the saved statement, whose tags change neither.
TEST(TaggedPdf, TagsChangeNoWordAndNoPixelAndPrintJobsLeaveThemOut)
{
    LineStore lines;
    lines.SetText(ReadAll(ORVANE_SOURCE_DIR "/examples/statement.job"));
    StatementReport report;
    report.SetJob(JobOf(lines, {}));
    std::vector<Page> pages;
    ASSERT_TRUE(report.Generate([&](Page&& page) { pages.push_back(std::move(page)); }));
    std::string written[2];
    for (const Tagging tagging : {Tagging::Untagged, Tagging::Tagged}) {
        PdfDocument pdf(DocumentInfoOf(report), tagging);
        for (const Page& page : pages)
            pdf.Paint(page, *report.Fonts());
        std::string& path = written[int(tagging)];
        path = MakeTempDir() + "/statement.pdf";
        std::ofstream out(path, std::ios::binary);
        pdf.Finish([&](QByteArrayView piece) { out.write(piece.data(), piece.size()); });
    }
    QPDF untagged;
    untagged.processFile(written[0].c_str());
    EXPECT_FALSE(untagged.getRoot().hasKey("/StructTreeRoot"));
    EXPECT_FALSE(untagged.getRoot().hasKey("/MarkInfo"));
    const TagReport faults = CheckTags(written[0]);
    EXPECT_FALSE(faults.faults.empty());

    // Every word at its place, to the last digit pdftotext gives.
    auto words = [](const std::string& path) {
        const RunResult run = RunProgram("pdftotext", {"-bbox", path, "-"}, {}, 60000);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::string kept;
        for (const std::string& line : Lines(run.out)) {
            if (line.find("<word") != std::string::npos || line.find("<page") != std::string::npos)
                kept += line + "\n";
        }
        return kept;
    };
    const std::string untaggedWords = words(written[0]);
    EXPECT_NE(untaggedWords.find("示例基金直销"), std::string::npos);
    EXPECT_TRUE(untaggedWords == words(written[1]));
    for (int i = 0; i < 2; ++i) {
        const RunResult run =
            RunProgram("pdftoppm", {"-r", "50", "-gray", written[i], written[i] + "-page"}, {}, 60000);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    for (std::size_t page = 1; page <= pages.size(); ++page) {
        const std::string suffix = "-page-" + std::to_string(page) + ".pgm";
        const std::string untaggedPixels = ReadAll(written[0] + suffix);
        EXPECT_FALSE(untaggedPixels.empty());
        EXPECT_TRUE(untaggedPixels == ReadAll(written[1] + suffix)) << "page " << page;
    }
}

// The figures' alternative texts: the built-in words, or those written
// beside the pictures (UTF-8, white space made single blanks); an empty
// text makes its picture decoration.
TEST(TaggedPdf, FiguresSayTheWordsOfTheirPictures)
{
    auto alts = [](const std::string& path) {
        QPDF pdf;
        pdf.processFile(path.c_str());
        std::vector<std::string> texts;
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            if (object.isDictionary() && object.getKey("/S").isNameAndEquals("/Figure"))
                texts.push_back(object.getKey("/Alt").getUTF8Value());
        }
        return texts;
    };
    const std::string job = StatementJobFor("张三", 3);
    std::vector<std::string> builtIn;
    for (const char* picture : {"banner", "notice-important", "notice-risk", "logo"})
        builtIn.push_back(PictureText(QString::fromLatin1(picture), {}).toStdString());
    EXPECT_NE(builtIn[2].find("风险提示 基金投资有风险"), std::string::npos);
    EXPECT_EQ(alts(Saved(job, "built-in")), builtIn);

    const std::string folder = MakeTempDir();
    std::ofstream(folder + "/notice-risk.txt") << "\xEF\xBB\xBF"
                                               << "风险提示\n  投资有风险，\n入市需谨慎。\n";
    std::ofstream(folder + "/logo.txt") << " \n";
    ::setenv("ORVANE_PICTURES", folder.c_str(), 1);
    const std::string replaced = Saved(job, "replaced");
    ::unsetenv("ORVANE_PICTURES");
    EXPECT_EQ(alts(replaced), (std::vector<std::string>{builtIn[0], builtIn[1], "风险提示 投资有风险， 入市需谨慎。"}));
    EXPECT_TRUE(WellTagged(replaced));
}

// A text beside the pictures is read as a picture is: a regular file of
// bounded size, or the run fails naming it.
TEST(TaggedPdf, PictureTextsFailAsPicturesDo)
{
    const std::string folder = MakeTempDir();
    const QString qfolder = QString::fromStdString(folder);
    ASSERT_EQ(::mkdir((folder + "/banner.txt").c_str(), 0755), 0);
    std::ofstream(folder + "/logo.txt") << "ab\xFF";
    std::ofstream(folder + "/notice-important.txt") << std::string(std::size_t(kMaxPictureTextBytes) + 1, 'a');
    ASSERT_EQ(::symlink((folder + "/gone.txt").c_str(), (folder + "/notice-risk.txt").c_str()), 0);
    struct Case {
        const char* picture;
        const char* why;
    };
    for (const Case& c : {Case{"banner", "not a regular file"}, Case{"logo", "not UTF-8 text"},
                          Case{"notice-important", "larger than 64 KiB"},
                          Case{"notice-risk", "a symbolic link to a file that does not exist"}}) {
        SCOPED_TRACE(c.picture);
        try {
            PictureText(QString::fromLatin1(c.picture), qfolder);
            ADD_FAILURE() << "no failure";
        } catch (const PictureError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot use picture text " + folder + "/" + c.picture + ".txt: " + c.why);
        }
    }
    // No text beside a picture: its built-in words; none built in: no words.
    EXPECT_EQ(PictureText(QStringLiteral("icon-holdings"), qfolder), QString());
    std::ofstream(folder + "/icon-transactions.txt") << "交易";
    EXPECT_EQ(PictureText(QStringLiteral("icon-transactions"), qfolder), QStringLiteral("交易"));
    EXPECT_EQ(PictureText(QStringLiteral("notice-important"), {}).left(4), QStringLiteral("重要提示"));
}

} // namespace
