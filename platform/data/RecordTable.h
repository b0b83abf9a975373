// An in-memory data set of string columns, reduced to what the statement
// tables and the report engine use: field definitions, open, append, set a
// field from a string, post, first, next, the end-of-data flag, close.
//
// Rows keep the order in which they were appended. A value is cut to its
// column's size in bytes and an empty value is null. Rows hold only the values
// actually set: all rows share one byte buffer, and each row keeps a small
// entry (column number, length) per non-null value, so a table of thousands of
// short rows stays small.
//
// Cursor states follow the data-set framework the report was written for: a
// freshly opened empty table is at end of data; after a post the cursor stands
// on the row just posted and the table is not at end of data; Next from the
// last row sets end of data and leaves the cursor on that row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class RecordTable {
public:
    // The largest column size accepted (bytes), as for a string field.
    static constexpr int kMaxFieldSize = 8192;

    explicit RecordTable(std::string name); // component name, e.g. "mdtTemp2"

    const std::string& Name() const;

    // A string column definition; takes effect at the next Open. Throws
    // std::invalid_argument for a size outside 1..8192.
    void AddStringField(std::string name, int size);

    // Creates the columns from the definitions; the table starts empty and at
    // end of data. Opening an open table does nothing.
    void Open();
    // Discards all rows (and a row being appended) and the columns.
    void Close();
    bool Active() const;

    // Makes room for `rows` more rows holding up to `values` non-null values and
    // `bytes` bytes in all, so a table filled in one go grows without copies.
    // Only a hint: rows beyond it are stored all the same.
    void Reserve(std::size_t rows, std::size_t values, std::size_t bytes);
    // Starts a new row at the end. A row already being appended is posted first
    // when any of its values was set, and dropped otherwise.
    void Append();

    // Column number by name without regard to ASCII case; -1 when missing
    // (also while closed, since columns exist only while open).
    int FieldIndex(std::string_view name) const;
    // The same, but a missing column throws std::runtime_error
    // "<Name()>: Field '<name>' not found".
    int FieldByName(std::string_view name) const;

    // Sets a column of the row being appended. The value is cut at a NUL byte
    // and to the column size in bytes (a double-byte character across the
    // border keeps its first byte); an empty value makes the column null.
    void SetAsString(int field, std::string_view value);

    // Stores the row being appended; the cursor then stands on it and Eof() is
    // false. Does nothing when no row is being appended.
    void Post();

    // Cursor to the first row; Eof() is true when the table is empty.
    void First();
    // Cursor to the next row; from the last row it sets Eof() instead.
    void Next();
    bool Eof() const;

    int RecordCount() const;

    // The current row's column (the row being appended while one is). A null
    // column, or no current row at all, reads "". The view stays valid until
    // the table changes.
    bool IsNull(int field) const;
    std::string_view AsString(int field) const;

private:
    struct FieldDef {
        std::string name;
        int size;
    };
    // One non-null value of a stored row; its bytes follow those of the
    // previous entry of the same row in data_.
    struct Entry {
        std::uint16_t field;
        std::uint16_t length;
    };

    // `message` after the table's name, as every failure of the table is told.
    std::string Prefixed(const std::string& message) const;
    void CheckActive() const;
    void CheckField(int field) const;
    // Posts a row being appended if it holds a value, drops it otherwise.
    void CheckBrowseMode();
    std::string_view StoredValue(std::size_t row, int field, bool& found) const;

    std::string name_;
    std::vector<FieldDef> defs_;   // definitions
    std::vector<FieldDef> fields_; // columns while open
    bool active_ = false;

    // Stored rows: row r's values are entries_[rowEntry_[r] .. rowEntry_[r+1])
    // and their bytes start at data_[rowData_[r]].
    std::string data_;
    std::vector<Entry> entries_;
    std::vector<std::size_t> rowEntry_;
    std::vector<std::size_t> rowData_;

    // The row being appended: one reusable slot per column.
    bool appending_ = false;
    std::vector<std::string> pending_;
    std::vector<std::uint8_t> pendingSet_;

    std::size_t current_ = 0; // valid while RecordCount() > 0
    bool eof_ = true;
};

} // namespace orv
