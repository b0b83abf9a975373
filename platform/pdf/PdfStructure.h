// The logical structure of a tagged PDF: what a screen reader reads instead
// of the drawing order. Each page's content marks its items (PdfPageCanvas
// asks here for each item's marked-content id, or whether it is an
// artifact); once a page is painted its items become structure elements in
// the statement's reading order and are written at once, so memory stays
// flat in the statement's length:
//
//   Document
//     H1 > Figure (the title picture, with its words as /Alt)
//     P (greeting), P (period)
//     L > LI > Lbl, LBody (the customer's label-value pairs)
//     H2, Table > THead > TR > TH (column scope); TBody (one a page) > TR > TD
//     Figure (the notices and the logo, each with its words as /Alt)
//
// A table that goes on over pages is one Table; a row lacking a cell's text
// still has that cell, so every cell stays under its column's heading. The
// title and the footer's pictures are tagged where they first print; their
// later prints are page furniture (artifacts), as is everything without a
// role. Every element is an object of its own (PDF 1.4 has no object
// streams), so element dictionaries are kept small.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/engine/Canvas.h"

namespace orv {

class PdfOutput;

class PdfStructure {
public:
    explicit PdfStructure(PdfOutput& out);

    // The marked-content id of the item `mark` on the page being painted
    // (the same item may be drawn in several sequences, each its own id),
    // or -1 when it is an artifact.
    int Open(const ContentMark& mark);
    // The page being painted is done; it is object `page`. Writes its
    // elements; returns the page's /StructParents key, or -1 when nothing on
    // it is tagged.
    int EndPage(int page);
    // Writes the rest of the tree; returns the structure tree root's object.
    int Finish();

    // The structure type of role `role` (what its marked content is called).
    static const char* TypeOf(Role role);

private:
    struct Item {
        ContentMark mark;
        QString alt;
    };
    // Marked-content ids of an item, in order.
    struct Ids {
        const int* first;
        int count;
    };
    // A container element written once its kids are known.
    struct Pending {
        int object = 0;
        int band = -1;
        int part = -1;
        std::vector<int> kids;
    };
    void Element(int n, const char* type, int parent, int page, Ids ids, QByteArrayView extra = {});
    void Container(int n, const char* type, int parent, const std::vector<int>& kids);
    // Writes a table row (or heading row) with a cell in every column.
    void WriteRow(Pending& row, int parent, const char* cellType);
    void EndListItem();
    void EndHead();
    void EndRow();
    void EndTable();
    void EndContainer();
    void OpenContainer(bool table);

    PdfOutput& out_;
    int root_, document_;
    QByteArray columnScope_; // the attributes every column heading names
    QByteArray buffer_;      // an element's dictionary, as it is written
    int pageCount_ = 0;      // pages painted so far
    // The page being painted: its items in the order first drawn, and the item of each id.
    std::vector<Item> items_;
    std::unordered_map<std::uint32_t, int> itemOf_;
    std::vector<int> idItem_;
    // Pictures tagged once: the page each role's part was tagged on.
    std::unordered_map<std::uint32_t, int> tagged_;

    std::vector<int> documentKids_, figures_;
    enum class Open { None, List, Table } open_ = Open::None;
    Pending container_;      // the open list or table
    Pending listItem_;       // its item being filled
    Pending head_, headRow_; // the open table's heading row, while it fills
    Pending body_, row_;     // this page's part of the table, and the row being filled
    bool tableHasBody_ = false;
    int columns_ = 0;             // the open table's columns (from its headings)
    std::vector<int> parentTree_; // per key: the array of the elements of a page's ids
};

} // namespace orv
