#include "platform/pdf/PdfStructure.h"

#include <algorithm>
#include <charconv>
#include <numeric>
#include <tuple>

#include "platform/pdf/PdfOutput.h"

namespace orv {

namespace {

QByteArray Ref(int n) { return QByteArray::number(n) + " 0 R"; }

// A long table has several elements a row: numbers are appended without a
// string of their own.
void AppendInt(QByteArray& out, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end - digits);
}

void AppendRef(QByteArray& out, int n)
{
    AppendInt(out, n);
    out.append(" 0 R", 4);
}

std::uint32_t KeyOf(const ContentMark& mark)
{
    return std::uint32_t(mark.band) << 16 | std::uint32_t(mark.role) << 8 | mark.part;
}

// Where an item comes in its band's reading order: a pair's label and value
// read together, label first.
int GroupOf(Role role) { return int(role == Role::Value ? Role::Label : role); }

} // namespace

PdfStructure::PdfStructure(PdfOutput& out) : out_(out)
{
    root_ = out_.Reserve();
    document_ = out_.Reserve();
    // Every column heading has the same attributes: one object they all name.
    const int scope = out_.Reserve();
    out_.Object(scope, "<</O/Table/Scope/Column>>");
    columnScope_ = "/A " + Ref(scope);
    buffer_.reserve(256);
}

const char* PdfStructure::TypeOf(Role role)
{
    switch (role) {
    case Role::Title:
    case Role::Figure:
        return "Figure";
    case Role::Paragraph:
        return "P";
    case Role::Label:
        return "Lbl";
    case Role::Value:
        return "LBody";
    case Role::Heading:
        return "H2";
    case Role::HeaderCell:
        return "TH";
    case Role::Cell:
        return "TD";
    case Role::Artifact:
    case Role::BandStart:
        break;
    }
    return "Span";
}

int PdfStructure::Open(const ContentMark& mark)
{
    if (mark.role == Role::Artifact || mark.role == Role::BandStart)
        return -1;
    if (mark.role == Role::Title || mark.role == Role::Figure) {
        // A picture without words is decoration; one printed on every page
        // is read where it first prints.
        if (!mark.alt || mark.alt->isEmpty())
            return -1;
        const std::uint32_t picture = std::uint32_t(mark.role) << 8 | mark.part;
        const auto [at, first] = tagged_.emplace(picture, pageCount_);
        if (!first && at->second != pageCount_)
            return -1;
    }
    const std::uint32_t key = KeyOf(mark);
    auto [found, added] = itemOf_.emplace(key, int(items_.size()));
    if (added)
        items_.push_back(Item{mark, mark.alt ? *mark.alt : QString()});
    idItem_.push_back(found->second);
    return int(idItem_.size()) - 1;
}

void PdfStructure::Element(int n, const char* type, int parent, int page, Ids ids, QByteArrayView extra)
{
    buffer_.resize(0);
    buffer_.append("<</S/").append(type).append("/P ");
    AppendRef(buffer_, parent);
    if (ids.count > 0) {
        buffer_.append("/Pg ");
        AppendRef(buffer_, page);
        buffer_.append(ids.count == 1 ? "/K " : "/K[");
        for (int i = 0; i < ids.count; ++i) {
            if (i)
                buffer_.append(' ');
            AppendInt(buffer_, ids.first[i]);
        }
        if (ids.count > 1)
            buffer_.append(']');
    }
    buffer_.append(extra).append(">>");
    out_.Object(n, buffer_);
}

void PdfStructure::Container(int n, const char* type, int parent, const std::vector<int>& kids)
{
    buffer_.resize(0);
    buffer_.append("<</S/").append(type).append("/P ");
    AppendRef(buffer_, parent);
    buffer_.append("/K[");
    for (std::size_t i = 0; i < kids.size(); ++i) {
        if (i)
            buffer_.append(' ');
        AppendRef(buffer_, kids[i]);
    }
    buffer_.append("]>>");
    out_.Object(n, buffer_);
}

void PdfStructure::WriteRow(Pending& row, int parent, const char* cellType)
{
    // A cell with nothing in it is still there: the cells after it stay under their headings.
    const std::size_t columns = std::max(row.kids.size(), std::size_t(columns_));
    row.kids.resize(columns, 0);
    for (int& cell : row.kids) {
        if (cell == 0) {
            cell = out_.Reserve();
            Element(cell, cellType, row.object, 0, {nullptr, 0},
                    cellType[1] == 'H' ? QByteArrayView(columnScope_) : QByteArrayView());
        }
    }
    Container(row.object, "TR", parent, row.kids);
    row = Pending{};
}

void PdfStructure::EndListItem()
{
    if (listItem_.object == 0)
        return;
    Container(listItem_.object, "LI", container_.object, listItem_.kids);
    listItem_ = Pending{};
}

void PdfStructure::EndHead()
{
    if (head_.object == 0)
        return;
    const int row = headRow_.object;
    WriteRow(headRow_, head_.object, "TH");
    Container(head_.object, "THead", container_.object, {row});
    head_ = Pending{};
}

void PdfStructure::EndRow()
{
    if (row_.object != 0)
        WriteRow(row_, body_.object, "TD");
}

void PdfStructure::EndTable()
{
    EndHead();
    EndRow();
    if (body_.object != 0) {
        Container(body_.object, "TBody", container_.object, body_.kids);
        body_ = Pending{};
    }
}

void PdfStructure::EndContainer()
{
    if (open_ == Open::List) {
        EndListItem();
        Container(container_.object, "L", document_, container_.kids);
    } else if (open_ == Open::Table) {
        EndTable();
        Container(container_.object, "Table", document_, container_.kids);
    }
    open_ = Open::None;
    container_ = Pending{};
    tableHasBody_ = false;
    columns_ = 0;
}

void PdfStructure::OpenContainer(bool table)
{
    EndContainer();
    open_ = table ? Open::Table : Open::List;
    container_.object = out_.Reserve();
    documentKids_.push_back(container_.object);
}

int PdfStructure::EndPage(int page)
{
    ++pageCount_;
    if (items_.empty())
        return -1;
    // The page's items in reading order: band by band down the page, and in
    // each band by role and part.
    std::vector<int> order(items_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        const ContentMark& x = items_[std::size_t(a)].mark;
        const ContentMark& y = items_[std::size_t(b)].mark;
        return std::make_tuple(x.band, GroupOf(x.role), x.part, int(x.role)) <
               std::make_tuple(y.band, GroupOf(y.role), y.part, int(y.role));
    });
    // Each item's ids, side by side in one array.
    std::vector<int> start(items_.size() + 1, 0), ids(idItem_.size());
    for (const int item : idItem_)
        ++start[std::size_t(item) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    {
        std::vector<int> next(start.begin(), start.end() - 1);
        for (std::size_t id = 0; id < idItem_.size(); ++id)
            ids[std::size_t(next[std::size_t(idItem_[id])]++)] = int(id);
    }
    std::vector<int> elementOf(items_.size());
    for (const int i : order) {
        const Item& item = items_[std::size_t(i)];
        const ContentMark& mark = item.mark;
        const Ids itemIds{ids.data() + start[std::size_t(i)], start[std::size_t(i) + 1] - start[std::size_t(i)]};
        const int n = out_.Reserve();
        elementOf[std::size_t(i)] = n;
        switch (mark.role) {
        case Role::Title: {
            EndContainer();
            const int heading = out_.Reserve();
            Element(n, "Figure", heading, page, itemIds, "/Alt " + PdfText(item.alt));
            Container(heading, "H1", document_, {n});
            documentKids_.push_back(heading);
            break;
        }
        case Role::Paragraph:
        case Role::Heading:
            EndContainer();
            Element(n, TypeOf(mark.role), document_, page, itemIds);
            documentKids_.push_back(n);
            break;
        case Role::Label:
        case Role::Value:
            if (open_ != Open::List)
                OpenContainer(false);
            if (listItem_.object == 0 || listItem_.band != mark.band || listItem_.part != mark.part) {
                EndListItem();
                listItem_.object = out_.Reserve();
                listItem_.band = mark.band;
                listItem_.part = mark.part;
                container_.kids.push_back(listItem_.object);
            }
            Element(n, TypeOf(mark.role), listItem_.object, page, itemIds);
            listItem_.kids.push_back(n);
            break;
        case Role::HeaderCell:
            if (open_ != Open::Table || tableHasBody_ || (head_.object != 0 && head_.band != mark.band) ||
                (head_.object == 0 && !container_.kids.empty()))
                OpenContainer(true);
            if (head_.object == 0) {
                head_.object = out_.Reserve();
                head_.band = mark.band;
                head_.kids = {};
                headRow_.object = out_.Reserve();
                container_.kids.push_back(head_.object);
            }
            Element(n, "TH", headRow_.object, page, itemIds, columnScope_);
            if (headRow_.kids.size() <= mark.part)
                headRow_.kids.resize(mark.part + 1u, 0);
            headRow_.kids[mark.part] = n;
            columns_ = std::max(columns_, int(headRow_.kids.size()));
            break;
        case Role::Cell:
            if (open_ != Open::Table)
                OpenContainer(true);
            EndHead();
            tableHasBody_ = true;
            if (body_.object == 0) {
                body_.object = out_.Reserve();
                container_.kids.push_back(body_.object);
            }
            if (row_.object == 0 || row_.band != mark.band) {
                EndRow();
                row_.object = out_.Reserve();
                row_.band = mark.band;
                body_.kids.push_back(row_.object);
            }
            Element(n, "TD", row_.object, page, itemIds);
            if (row_.kids.size() <= mark.part)
                row_.kids.resize(mark.part + 1u, 0);
            row_.kids[mark.part] = n;
            break;
        case Role::Figure:
            Element(n, "Figure", document_, page, itemIds, "/Alt " + PdfText(item.alt));
            figures_.push_back(n);
            break;
        case Role::Artifact:
        case Role::BandStart:
            break;
        }
    }
    // Rows, list items, a table's heading and its part on this page end with the page.
    EndListItem();
    if (open_ == Open::Table)
        EndTable();

    buffer_.resize(0);
    buffer_.append('[');
    for (std::size_t id = 0; id < idItem_.size(); ++id) {
        if (id)
            buffer_.append(' ');
        AppendRef(buffer_, elementOf[std::size_t(idItem_[id])]);
    }
    buffer_.append(']');
    const int array = out_.Reserve();
    out_.Object(array, buffer_);
    parentTree_.push_back(array);

    items_.clear();
    itemOf_.clear();
    idItem_.clear();
    return int(parentTree_.size()) - 1;
}

int PdfStructure::Finish()
{
    EndContainer();
    // The notices and the logo end the statement, wherever they printed.
    documentKids_.insert(documentKids_.end(), figures_.begin(), figures_.end());
    Container(document_, "Document", root_, documentKids_);
    const int tree = out_.Reserve();
    QByteArray nums = "<</Nums[";
    for (std::size_t key = 0; key < parentTree_.size(); ++key)
        nums += (key ? " " : "") + QByteArray::number(qsizetype(key)) + ' ' + Ref(parentTree_[key]);
    nums += "]>>";
    out_.Object(tree, nums);
    out_.Object(root_, "<</Type/StructTreeRoot/K " + Ref(document_) + "/ParentTree " + Ref(tree) +
                           "/ParentTreeNextKey " + QByteArray::number(qsizetype(parentTree_.size())) + ">>");
    return root_;
}

} // namespace orv
