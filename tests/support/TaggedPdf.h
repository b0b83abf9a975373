// A tagged PDF checked the way accessibility checkers do, over the written
// file (libqpdf): the conditions of PDF/UA-1 a machine can check that bear
// on a statement, and a table's shape. Every content item is marked either as part of the
// structure (a marked-content id a structure element points to) or as an
// artifact, never both and never neither; structure types are standard
// ones (or mapped to them); headings start at H1 and skip no level; column
// headings name their scope; figures have alternative text; the document
// names its language and its title, and has readers show the title; its
// fonts are embedded and every glyph drawn maps to Unicode; and the parent
// tree says for every marked-content id of every page which element holds
// it, as the elements themselves say. Every row of a table with column
// headings has as many cells as there are headings.
#pragma once

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orv::e2e {

namespace tagged_detail {

inline const std::set<std::string> kStandardTypes = {
    "/Document", "/Part",      "/Art",     "/Sect",  "/Div",  "/BlockQuote", "/Caption", "/TOC",       "/TOCI",
    "/Index",    "/NonStruct", "/Private", "/P",     "/H",    "/H1",         "/H2",      "/H3",        "/H4",
    "/H5",       "/H6",        "/L",       "/LI",    "/Lbl",  "/LBody",      "/Table",   "/TR",        "/TH",
    "/TD",       "/THead",     "/TBody",   "/TFoot", "/Span", "/Quote",      "/Note",    "/Reference", "/BibEntry",
    "/Code",     "/Link",      "/Annot",   "/Ruby",  "/RB",   "/RT",         "/RP",      "/Warichu",   "/WT",
    "/WP",       "/Figure",    "/Formula", "/Form"};

inline std::string Bytes(QPDFObjectHandle stream)
{
    const auto data = stream.getStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

// The character codes a ToUnicode CMap maps (2-byte codes, as Identity-H fonts draw).
inline std::set<unsigned> MappedCodes(const std::string& cmap)
{
    std::set<unsigned> codes;
    std::istringstream in(cmap);
    std::string token;
    enum { Outside, Chars, Ranges } state = Outside;
    std::vector<std::string> row;
    while (in >> token) {
        if (token == "beginbfchar") {
            state = Chars;
        } else if (token == "beginbfrange") {
            state = Ranges;
        } else if (token == "endbfchar" || token == "endbfrange") {
            state = Outside;
        } else if (state != Outside && token.front() == '<') {
            row.push_back(token);
            const std::size_t want = 3;
            if (state == Chars && row.size() == 2) {
                codes.insert(unsigned(std::stoul(row[0].substr(1, row[0].size() - 2), nullptr, 16)));
                row.clear();
            } else if (state == Ranges && row.size() == want) {
                const unsigned from = unsigned(std::stoul(row[0].substr(1, row[0].size() - 2), nullptr, 16));
                const unsigned to = unsigned(std::stoul(row[1].substr(1, row[1].size() - 2), nullptr, 16));
                for (unsigned c = from; c <= to; ++c)
                    codes.insert(c);
                row.clear();
            }
        }
    }
    return codes;
}

// What one page's content marks, operator by operator.
class ContentMarks : public QPDFObjectHandle::ParserCallbacks {
public:
    struct Font {
        bool embedded = false;
        std::set<unsigned> mapped;
    };
    ContentMarks(std::map<std::string, Font>& fonts, std::vector<std::string>& faults, const std::string& where)
        : fonts_(fonts), faults_(faults), where_(where)
    {}
    std::vector<int> ids; // the marked-content ids, in order

    void handleObject(QPDFObjectHandle object, size_t, size_t) override
    {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "BMC" || op == "BDC") {
            Mark mark;
            mark.artifact = !operands_.empty() && operands_.front().isNameAndEquals("/Artifact");
            if (op == "BDC" && operands_.size() == 2 && operands_[1].isDictionary() && operands_[1].hasKey("/MCID")) {
                mark.id = int(operands_[1].getKey("/MCID").getIntValue());
                ids.push_back(mark.id);
            }
            stack_.push_back(mark);
        } else if (op == "EMC") {
            if (stack_.empty())
                Fault("EMC without a marked-content sequence");
            else
                stack_.pop_back();
        } else if (op == "Tf" && !operands_.empty()) {
            font_ = operands_.front().getName();
        } else if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
            Painted(op);
            for (QPDFObjectHandle operand : operands_) {
                if (operand.isArray()) {
                    for (QPDFObjectHandle item : operand.aitems())
                        Glyphs(item);
                } else {
                    Glyphs(operand);
                }
            }
        } else if (op == "Do" || op == "f" || op == "F" || op == "f*" || op == "S" || op == "s" || op == "B" ||
                   op == "B*" || op == "b" || op == "b*" || op == "sh") {
            Painted(op);
        }
        operands_.clear();
    }
    void handleEOF() override
    {
        if (!stack_.empty())
            Fault("a marked-content sequence left open at the end of the page");
    }

private:
    struct Mark {
        bool artifact = false;
        int id = -1;
    };
    void Fault(const std::string& what) { faults_.push_back(where_ + ": " + what); }
    void Painted(const std::string& op)
    {
        bool artifact = false, tagged = false;
        for (const Mark& m : stack_) {
            artifact = artifact || m.artifact;
            tagged = tagged || m.id >= 0;
        }
        if (artifact && tagged)
            Fault("'" + op + "' is both tagged and an artifact");
        else if (!artifact && !tagged)
            Fault("'" + op + "' is neither tagged nor an artifact");
    }
    void Glyphs(QPDFObjectHandle text)
    {
        if (!text.isString())
            return;
        const auto found = fonts_.find(font_);
        if (found == fonts_.end()) {
            Fault("text in font " + font_ + ", which the page's resources lack");
            return;
        }
        const std::string codes = text.getStringValue();
        for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
            const unsigned code =
                unsigned(static_cast<unsigned char>(codes[i])) << 8 | static_cast<unsigned char>(codes[i + 1]);
            if (code == 0)
                Fault("glyph 0 (.notdef) drawn in " + font_);
            else if (!found->second.mapped.count(code))
                Fault("glyph " + std::to_string(code) + " of " + font_ + " maps to no Unicode");
        }
    }

    std::map<std::string, Font>& fonts_;
    std::vector<std::string>& faults_;
    std::string where_;
    std::vector<QPDFObjectHandle> operands_;
    std::vector<Mark> stack_;
    std::string font_;
};

} // namespace tagged_detail

// The structure tree read back: each element's type and the text of its
// marked content would need a text extractor; the type sequence and the
// faults are what the check gives.
struct TagReport {
    std::vector<std::string> faults;
    std::vector<std::string> types; // every element's type (without "/"), in tree order
    int elements = 0;
};

inline TagReport CheckTags(const std::string& path)
{
    using namespace tagged_detail;
    TagReport report;
    auto fault = [&](const std::string& what) { report.faults.push_back(what); };
    QPDF pdf;
    pdf.processFile(path.c_str());
    if (pdf.anyWarnings())
        fault("libqpdf had to repair the file");
    QPDFObjectHandle root = pdf.getRoot();

    // The document as a whole.
    // A key of a dictionary that may be missing, without libqpdf's warnings.
    auto in = [](QPDFObjectHandle dictionary, const char* key) {
        return dictionary.isDictionary() ? dictionary.getKey(key) : QPDFObjectHandle::newNull();
    };
    if (!in(root.getKey("/MarkInfo"), "/Marked").isBool() || !in(root.getKey("/MarkInfo"), "/Marked").getBoolValue())
        fault("no /MarkInfo << /Marked true >>");
    if (!root.getKey("/Lang").isString() || root.getKey("/Lang").getUTF8Value().empty())
        fault("no /Lang");
    QPDFObjectHandle display = in(root.getKey("/ViewerPreferences"), "/DisplayDocTitle");
    if (!display.isBool() || !display.getBoolValue())
        fault("no /DisplayDocTitle true");
    const std::string xmp = root.getKey("/Metadata").isStream() ? Bytes(root.getKey("/Metadata")) : "";
    const auto title = xmp.find("<dc:title>");
    if (title == std::string::npos || xmp.find("<rdf:li xml:lang=\"x-default\">", title) == std::string::npos ||
        xmp.find("<rdf:li xml:lang=\"x-default\"></rdf:li>", title) != std::string::npos)
        fault("no dc:title in the XMP metadata");
    if (xmp.find("pdfuaid:part=\"1\"") == std::string::npos)
        fault("no pdfuaid:part 1 in the XMP metadata");
    if (xmp.find("<pdfaSchema:prefix>pdfuaid</pdfaSchema:prefix>") == std::string::npos)
        fault("the pdfuaid schema is not described for PDF/A");

    // The structure tree: every element, its parent, its marked content.
    QPDFObjectHandle tree = root.getKey("/StructTreeRoot");
    if (!tree.isDictionary()) {
        fault("no structure tree");
        return report;
    }
    QPDFObjectHandle roles = tree.getKey("/RoleMap");
    std::map<std::pair<QPDFObjGen, int>, QPDFObjGen> holder; // (page, id) -> element
    int lastHeading = 0;
    std::vector<std::pair<QPDFObjectHandle, QPDFObjGen>> todo; // element, its parent
    QPDFObjectHandle kids = tree.getKey("/K");
    std::vector<QPDFObjectHandle> top = kids.isArray() ? kids.getArrayAsVector() : std::vector{kids};
    for (auto it = top.rbegin(); it != top.rend(); ++it)
        todo.emplace_back(*it, tree.getObjGen());
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> tables;
    while (!todo.empty()) {
        auto [element, parent] = todo.back();
        todo.pop_back();
        if (!element.isIndirect() || !element.isDictionary()) {
            fault("a structure element that is no indirect dictionary");
            continue;
        }
        if (!seen.insert(element.getObjGen()).second) {
            fault("element " + element.getObjGen().unparse(' ') + " appears twice in the tree");
            continue;
        }
        ++report.elements;
        std::string type = element.getKey("/S").isName() ? element.getKey("/S").getName() : "";
        if (!kStandardTypes.count(type) && roles.isDictionary() && roles.getKey(type).isName())
            type = roles.getKey(type).getName();
        if (!kStandardTypes.count(type))
            fault("element of type '" + type + "', neither standard nor mapped to one");
        report.types.push_back(type.empty() ? type : type.substr(1));
        if (element.getKey("/P").getObjGen() != parent)
            fault(type + " " + element.getObjGen().unparse(' ') + " names another parent than the one holding it");
        if (type.size() == 3 && type[1] == 'H' && type[2] >= '1' && type[2] <= '6') {
            const int level = type[2] - '0';
            if (level > lastHeading + 1)
                fault(type + " follows H" + std::to_string(lastHeading) + ": a heading level skipped");
            lastHeading = level;
        }
        if (type == "/TH") {
            QPDFObjectHandle a = element.getKey("/A");
            const bool scoped =
                a.isDictionary() && a.getKey("/O").isNameAndEquals("/Table") && a.getKey("/Scope").isName();
            if (!scoped && !element.hasKey("/ID"))
                fault("a TH without /A << /O /Table /Scope ... >>");
        }
        if (type == "/Table")
            tables.push_back(element);
        if (type == "/Figure" && (!element.getKey("/Alt").isString() || element.getKey("/Alt").getUTF8Value().empty()))
            fault("a Figure without /Alt");
        QPDFObjectHandle page = element.getKey("/Pg");
        QPDFObjectHandle k = element.getKey("/K");
        std::vector<QPDFObjectHandle> items = k.isArray() ? k.getArrayAsVector() : std::vector<QPDFObjectHandle>{};
        if (!k.isArray() && !k.isNull())
            items.push_back(k);
        std::vector<QPDFObjectHandle> children;
        for (QPDFObjectHandle item : items) {
            if (item.isInteger()) {
                if (!page.isDictionary())
                    fault(type + " holds marked content but names no page");
                else if (!holder.emplace(std::make_pair(page.getObjGen(), int(item.getIntValue())), element.getObjGen())
                              .second)
                    fault("a marked-content id held by two elements");
            } else if (item.isDictionary() && item.getKey("/Type").isNameAndEquals("/MCR")) {
                holder.emplace(std::make_pair(item.getKey("/Pg").getObjGen(), int(item.getKey("/MCID").getIntValue())),
                               element.getObjGen());
            } else {
                children.push_back(item);
            }
        }
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            todo.emplace_back(*it, element.getObjGen());
    }

    // Every row of a table has a cell under each of its column headings.
    auto kidsOf = [](QPDFObjectHandle element) {
        QPDFObjectHandle k = element.getKey("/K");
        return k.isArray() ? k.getArrayAsVector() : std::vector<QPDFObjectHandle>{k};
    };
    auto typeOf = [](QPDFObjectHandle element) {
        return element.isDictionary() && element.getKey("/S").isName() ? element.getKey("/S").getName() : "";
    };
    for (QPDFObjectHandle table : tables) {
        std::size_t columns = 0;
        std::vector<std::size_t> rows;
        for (QPDFObjectHandle part : kidsOf(table)) {
            const std::vector<QPDFObjectHandle> partRows =
                typeOf(part) == "/TR" ? std::vector<QPDFObjectHandle>{part} : kidsOf(part);
            for (QPDFObjectHandle row : partRows) {
                std::size_t cells = 0;
                for (QPDFObjectHandle cell : kidsOf(row))
                    cells += typeOf(cell) == "/TD" || typeOf(cell) == "/TH";
                if (typeOf(part) == "/THead")
                    columns = std::max(columns, cells);
                else
                    rows.push_back(cells);
            }
        }
        for (const std::size_t cells : rows) {
            if (columns > 0 && cells != columns)
                fault("a row of " + std::to_string(cells) + " cells in a table of " + std::to_string(columns) +
                      " column headings");
        }
    }

    // Each page: its content marked, its fonts, its part of the parent tree.
    QPDFObjectHandle parentTree = tree.getKey("/ParentTree");
    std::map<long long, QPDFObjectHandle> parents;
    if (parentTree.getKey("/Nums").isArray()) {
        auto nums = parentTree.getKey("/Nums").getArrayAsVector();
        for (std::size_t i = 0; i + 1 < nums.size(); i += 2)
            parents[nums[i].getIntValue()] = nums[i + 1];
    } else {
        fault("the parent tree is no single /Nums leaf (the check reads only that form)");
    }
    std::set<std::pair<QPDFObjGen, int>> drawn;
    int number = 0;
    for (QPDFPageObjectHelper page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        ++number;
        const std::string where = "page " + std::to_string(number);
        std::map<std::string, ContentMarks::Font> fonts;
        QPDFObjectHandle fontDict = page.getObjectHandle().getKey("/Resources").getKey("/Font");
        if (fontDict.isDictionary()) {
            for (const auto& entry : fontDict.ditems()) {
                const std::string& name = entry.first;
                QPDFObjectHandle font = entry.second;
                ContentMarks::Font& f = fonts[name];
                QPDFObjectHandle descendant = font.getKey("/DescendantFonts").getArrayItem(0);
                QPDFObjectHandle descriptor = (descendant.isDictionary() ? descendant : font).getKey("/FontDescriptor");
                f.embedded = descriptor.getKey("/FontFile2").isStream() || descriptor.getKey("/FontFile").isStream() ||
                             descriptor.getKey("/FontFile3").isStream();
                if (!f.embedded)
                    fault(where + ": font " + name + " is not embedded");
                if (font.getKey("/ToUnicode").isStream())
                    f.mapped = MappedCodes(Bytes(font.getKey("/ToUnicode")));
                else
                    fault(where + ": font " + name + " has no ToUnicode map");
            }
        }
        ContentMarks marks(fonts, report.faults, where);
        page.parseContents(&marks);
        std::set<int> unique(marks.ids.begin(), marks.ids.end());
        if (unique.size() != marks.ids.size())
            fault(where + ": a marked-content id used twice");
        QPDFObjectHandle key = page.getObjectHandle().getKey("/StructParents");
        if (marks.ids.empty())
            continue;
        if (!key.isInteger() || !parents.count(key.getIntValue())) {
            fault(where + ": tagged content but no /StructParents in the parent tree");
            continue;
        }
        QPDFObjectHandle elements = parents[key.getIntValue()];
        for (const int id : marks.ids) {
            const auto pageId = std::make_pair(page.getObjectHandle().getObjGen(), id);
            drawn.insert(pageId);
            const auto held = holder.find(pageId);
            if (held == holder.end()) {
                fault(where + ": marked-content id " + std::to_string(id) + " belongs to no element");
                continue;
            }
            if (!elements.isArray() || id >= elements.getArrayNItems() ||
                elements.getArrayItem(id).getObjGen() != held->second)
                fault(where + ": the parent tree says another element holds id " + std::to_string(id));
        }
    }
    for (const auto& [pageId, element] : holder) {
        if (!drawn.count(pageId))
            fault("element " + element.unparse(' ') + " holds marked-content id " + std::to_string(pageId.second) +
                  ", which its page does not draw");
    }
    return report;
}

// The check as an assertion: every fault it found, or success.
inline ::testing::AssertionResult WellTagged(const std::string& path)
{
    const TagReport report = CheckTags(path);
    if (report.faults.empty())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << path << ": " << report.faults.size() << " faults";
    for (std::size_t i = 0; i < report.faults.size() && i < 20; ++i)
        failure << "\n  " << report.faults[i];
    return failure;
}

} // namespace orv::e2e
