// The in-memory data set: columns by name, cut and null rules, cursor states.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/data/RecordTable.h"

namespace {

// Defines the columns (name, size) in order and opens the table.
void Define(orv::RecordTable& table, const std::vector<std::pair<std::string, int>>& columns)
{
    for (const auto& [name, size] : columns)
        table.AddStringField(name, size);
    table.Open();
}

void AppendRow(orv::RecordTable& table, const std::vector<std::pair<int, std::string>>& values)
{
    table.Append();
    for (const auto& [field, value] : values)
        table.SetAsString(field, value);
    table.Post();
}

TEST(MemoryDataTest, CursorStates)
{
    orv::RecordTable table("mdtTest");
    EXPECT_EQ(table.Name(), "mdtTest");
    EXPECT_FALSE(table.Active());
    Define(table, {{"a", 10}});
    const int a = table.FieldIndex("a");
    ASSERT_EQ(a, 0);

    // Freshly opened and empty: at end of data, reading gives null.
    EXPECT_TRUE(table.Active());
    EXPECT_TRUE(table.Eof());
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_TRUE(table.IsNull(a));
    EXPECT_EQ(table.AsString(a), "");
    table.First();
    EXPECT_TRUE(table.Eof());
    table.Next();
    EXPECT_TRUE(table.Eof());

    // After each post the cursor stands on the posted row.
    for (const std::string value : {"one", "two", "three"}) {
        AppendRow(table, {{a, value}});
        EXPECT_FALSE(table.Eof());
        EXPECT_EQ(table.AsString(a), value);
    }
    EXPECT_EQ(table.RecordCount(), 3);

    // First, then Next until end of data, in append order.
    std::vector<std::string> walked;
    for (table.First(); !table.Eof(); table.Next())
        walked.emplace_back(table.AsString(a));
    EXPECT_EQ(walked, (std::vector<std::string>{"one", "two", "three"}));
    table.Next();
    EXPECT_TRUE(table.Eof());
    table.First();
    EXPECT_FALSE(table.Eof());
    EXPECT_EQ(table.AsString(a), "one");

    // Closing discards the rows; reopening gives an empty table at end of data.
    table.Close();
    EXPECT_FALSE(table.Active());
    table.Open();
    EXPECT_EQ(table.RecordCount(), 0);
    EXPECT_TRUE(table.Eof());
    table.First();
    EXPECT_TRUE(table.Eof());
}

TEST(MemoryDataTest, ColumnsAreFoundByNameWithoutRegardToCase)
{
    orv::RecordTable table("mdtTemp2");
    // Columns exist only once the table is open.
    table.AddStringField("c_col1", 300);
    table.AddStringField("Amount", 20);
    EXPECT_EQ(table.FieldIndex("c_col1"), -1);
    table.Open();

    struct Case {
        const char* name;
        int index;
    };
    const Case cases[] = {
        {"c_col1", 0}, {"C_COL1", 0},   {"c_Col1", 0}, {"amount", 1},   {"AMOUNT", 1},
        {"c_col", -1}, {"c_col10", -1}, {"", -1},      {"Amount ", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.FieldIndex(c.name), c.index);
        if (c.index >= 0) {
            EXPECT_EQ(table.FieldByName(c.name), c.index);
        } else {
            try {
                table.FieldByName(c.name);
                ADD_FAILURE() << "no failure";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), "mdtTemp2: Field '" + std::string(c.name) + "' not found");
            }
        }
    }
}

TEST(MemoryDataTest, StoredValuesAreCutAndEmptyIsNull)
{
    orv::RecordTable table("mdtTest");
    Define(table, {{"v", 6}, {"w", 6}});
    struct Case {
        const char* name;
        std::string value;
        std::string stored;
        bool null;
    };
    const Case cases[] = {
        {"short", "abc", "abc", false},
        {"exactly the size", "abcdef", "abcdef", false},
        {"cut to the size", "abcdefgh", "abcdef", false},
        {"cut between two double-byte characters", "abcd\xD6\xD0\xCE\xC4", "abcd\xD6\xD0", false},
        {"double-byte character across the border keeps its first byte", "abcde\xD6\xD0", "abcde\xD6", false},
        {"empty is null", "", "", true},
        {"a blank is a value", " ", " ", false},
        {"NUL ends a value", std::string("ab\0cd", 5), "ab", false},
        {"NUL first gives null", std::string("\0cd", 3), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.Append();
        table.SetAsString(0, c.value);
        table.Post();
        EXPECT_EQ(table.AsString(0), c.stored);
        EXPECT_EQ(table.IsNull(0), c.null);
        // The column never set reads null.
        EXPECT_TRUE(table.IsNull(1));
        EXPECT_EQ(table.AsString(1), "");
    }
}

TEST(MemoryDataTest, SettingAColumnAgainReplacesIt)
{
    orv::RecordTable table("mdtTest");
    Define(table, {{"v", 10}, {"w", 10}});
    table.Append();
    table.SetAsString(1, "first");
    table.SetAsString(0, "x");
    table.SetAsString(1, "second!");
    table.SetAsString(0, "");
    table.Post();
    EXPECT_TRUE(table.IsNull(0));
    EXPECT_EQ(table.AsString(1), "second!");
}

TEST(MemoryDataTest, RowsKeepTheirOwnValues)
{
    // Rows with different sets of columns and lengths, written in a scrambled
    // column order: every row must read back exactly what was set in it.
    const int columns = 40;
    std::vector<std::pair<std::string, int>> defs;
    for (int n = 1; n <= columns; ++n)
        defs.push_back({"c" + std::to_string(n), 300});
    orv::RecordTable table("mdtTest");
    Define(table, defs);

    const int rows = 500;
    auto valueOf = [](int row, int col) -> std::string {
        const int kind = (row * 7 + col * 3) % 11;
        if (kind == 0)
            return ""; // null
        return std::string(static_cast<size_t>((row + col * 13) % 310 + 1), static_cast<char>('A' + (row + col) % 26));
    };
    for (int r = 0; r < rows; ++r) {
        table.Append();
        for (int k = 0; k < columns; ++k) {
            const int col = (k * 17 + r) % columns; // every column once, in another order per row
            if ((r + col) % 5 != 0)                 // some columns never set
                table.SetAsString(col, valueOf(r, col));
        }
        table.Post();
    }
    ASSERT_EQ(table.RecordCount(), rows);

    int r = 0;
    for (table.First(); !table.Eof(); table.Next(), ++r) {
        for (int col = 0; col < columns; ++col) {
            std::string expected = (r + col) % 5 != 0 ? valueOf(r, col) : std::string();
            if (expected.size() > 300)
                expected.resize(300);
            ASSERT_EQ(table.AsString(col), expected) << "row " << r << " column " << col;
            ASSERT_EQ(table.IsNull(col), expected.empty()) << "row " << r << " column " << col;
        }
    }
    EXPECT_EQ(r, rows);
}

// Room made ahead is only a hint: too little, none or too much, and made
// before or between rows, the rows read back the same.
TEST(MemoryDataTest, ReservedRoomChangesNoRow)
{
    struct Case {
        const char* name;
        std::size_t rows, values, bytes;
        int reserveAfter; // rows appended before the room is made
    };
    const Case cases[] = {
        {"none", 0, 0, 0, 0},
        {"too little", 3, 2, 10, 0},
        {"plenty", 1000, 3000, 100000, 0},
        {"between rows", 50, 100, 5000, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orv::RecordTable table("mdtTest");
        Define(table, {{"a", 10}, {"b", 300}});
        for (int i = 0; i < 100; ++i) {
            if (i == c.reserveAfter)
                table.Reserve(c.rows, c.values, c.bytes);
            // Every third row leaves "b" null; values grow with the row number.
            std::vector<std::pair<int, std::string>> values = {{0, std::to_string(i)}};
            if (i % 3 != 0)
                values.push_back({1, std::string(std::size_t(i), 'x')});
            AppendRow(table, values);
        }
        ASSERT_EQ(table.RecordCount(), 100);
        table.First();
        for (int i = 0; i < 100; ++i, table.Next()) {
            ASSERT_FALSE(table.Eof());
            EXPECT_EQ(table.AsString(0), std::to_string(i));
            EXPECT_EQ(table.IsNull(1), i % 3 == 0);
            EXPECT_EQ(table.AsString(1), i % 3 == 0 ? std::string() : std::string(std::size_t(i), 'x'));
        }
        EXPECT_TRUE(table.Eof());
    }
}

TEST(MemoryDataTest, AppendPostsAnUnpostedRowThatHoldsAValue)
{
    orv::RecordTable table("mdtTest");
    Define(table, {{"v", 10}});
    table.Append();
    table.SetAsString(0, "kept");
    table.Append(); // the first row is posted before the new one starts
    table.SetAsString(0, "also");
    EXPECT_EQ(table.AsString(0), "also"); // the row being appended is the current one
    table.Post();
    table.Append(); // nothing set: dropped when the cursor moves
    table.First();
    std::vector<std::string> walked;
    for (; !table.Eof(); table.Next())
        walked.emplace_back(table.AsString(0));
    EXPECT_EQ(walked, (std::vector<std::string>{"kept", "also"}));
}

TEST(MemoryDataTest, MisuseFails)
{
    orv::RecordTable closed("mdtTest");
    closed.AddStringField("v", 10);
    EXPECT_THROW(closed.Append(), std::runtime_error);
    EXPECT_THROW(closed.First(), std::runtime_error);
    EXPECT_THROW(closed.AddStringField("bad", 0), std::invalid_argument);
    EXPECT_THROW(closed.AddStringField("bad", orv::RecordTable::kMaxFieldSize + 1), std::invalid_argument);

    orv::RecordTable table("mdtTest");
    Define(table, {{"v", 10}});
    EXPECT_THROW(table.SetAsString(0, "not appending"), std::runtime_error);
    table.Append();
    EXPECT_THROW(table.SetAsString(1, "x"), std::out_of_range);
    EXPECT_THROW(table.SetAsString(-1, "x"), std::out_of_range);
}

} // namespace
