// The statement tables: their columns, and filling them from the job lines.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/data/LineStore.h"
#include "platform/data/RecordTable.h"
#include "statement/StatementTables.h"

namespace {

// A row as column number -> value; columns not listed must read null.
using Row = std::map<int, std::string>;

struct Tables {
    std::unique_ptr<orv::RecordTable> holdings = orv::CreateStatementTable("mdtTemp2");
    std::unique_ptr<orv::RecordTable> transactions = orv::CreateStatementTable("mdtTemp3");
    Tables()
    {
        holdings->Open();
        transactions->Open();
    }
    void Fill(const orv::LineStore& lines, int first, int last, char sep = ',', char qual = '"')
    {
        orv::FillStatementTables(lines, first, last, sep, qual, *holdings, *transactions);
    }
};

std::string Quoted(const std::vector<std::string>& fields, char sep = ',', char qual = '"')
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += sep;
        line += qual + fields[i] + qual;
    }
    return line;
}

std::vector<std::string> Numbered(const std::string& type, int count)
{
    std::vector<std::string> fields{type};
    for (int n = 2; n <= count; ++n)
        fields.push_back("v" + std::to_string(n));
    return fields;
}

// Walks the table from its first row and compares every one of the 40 columns.
void ExpectRows(orv::RecordTable& table, const std::vector<Row>& rows)
{
    SCOPED_TRACE(table.Name());
    ASSERT_EQ(table.RecordCount(), static_cast<int>(rows.size()));
    size_t r = 0;
    for (table.First(); !table.Eof(); table.Next(), ++r) {
        ASSERT_LT(r, rows.size());
        for (int n = 1; n <= 40; ++n) {
            const int col = table.FieldByName("c_col" + std::to_string(n));
            const auto it = rows[r].find(n);
            if (it == rows[r].end()) {
                EXPECT_TRUE(table.IsNull(col)) << "row " << r << " c_col" << n << " = " << table.AsString(col);
            } else {
                EXPECT_FALSE(table.IsNull(col)) << "row " << r << " c_col" << n;
                EXPECT_EQ(table.AsString(col), it->second) << "row " << r << " c_col" << n;
            }
        }
    }
    EXPECT_EQ(r, rows.size());
}

Row RowOf(const std::vector<std::string>& fields)
{
    Row row;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!fields[i].empty())
            row[static_cast<int>(i) + 1] = fields[i];
    }
    return row;
}

TEST(TablesTest, StatementTableHasFortyColumnsInOrder)
{
    auto table = orv::CreateStatementTable("mdtTemp3");
    EXPECT_EQ(table->Name(), "mdtTemp3");
    EXPECT_FALSE(table->Active());
    table->Open();
    EXPECT_TRUE(table->Eof());
    EXPECT_EQ(table->RecordCount(), 0);
    for (int n = 1; n <= 40; ++n) {
        EXPECT_EQ(table->FieldIndex("c_col" + std::to_string(n)), n - 1);
        EXPECT_EQ(table->FieldIndex("C_COL" + std::to_string(n)), n - 1);
    }
    EXPECT_EQ(table->FieldIndex("c_col0"), -1);
    EXPECT_EQ(table->FieldIndex("c_col01"), -1);
    EXPECT_EQ(table->FieldIndex("c_col41"), -1);
}

TEST(TablesTest, RecordsFillTheirTablesInFileOrder)
{
    const std::vector<std::string> h1{"2", "000001", "\xBB\xF9\xBD\xF0", "", "\xBA\xEC\xC0\xFB"};
    const std::vector<std::string> h2{"2", "000002"};
    const std::vector<std::string> h3{"2", "000003", "x"};
    const std::vector<std::string> t1{"3", "20240105", "", "", "", "", "", "", "\xC9\xEA\xB9\xBA"};
    const std::vector<std::string> t2{"3", "20240106"};
    orv::LineStore lines;
    lines.Add("1");
    lines.Add("0");
    lines.Add(Quoted({"2", "line 2 is never a record"}));
    lines.Add(Quoted({"3", "line 3 is never a record"}));
    lines.Add(Quoted(Numbered("1", 18))); // customer record
    lines.Add(Quoted(h1));
    lines.Add(Quoted(t1));
    lines.Add(Quoted({"4", "other type"}));
    lines.Add(Quoted(h2));
    lines.Add(" " + Quoted({"2", "leading blank: typed by the quote"}));
    lines.Add("");
    lines.Add("\"");
    lines.Add(Quoted(t2));
    lines.Add(Quoted(h3));
    lines.Add(Quoted({"3", "after the last record line"}));

    Tables tables;
    tables.Fill(lines, 4, lines.Count() - 2);

    // Each table stands on its last row, not at end of data.
    EXPECT_FALSE(tables.holdings->Eof());
    EXPECT_EQ(tables.holdings->AsString(1), "000003");
    EXPECT_FALSE(tables.transactions->Eof());
    EXPECT_EQ(tables.transactions->AsString(1), "20240106");

    ExpectRows(*tables.holdings, {RowOf(h1), RowOf(h2), RowOf(h3)});
    ExpectRows(*tables.transactions, {RowOf(t1), RowOf(t2)});
}

TEST(TablesTest, NoRecordsLeavesBothTablesAtEndOfData)
{
    struct Case {
        const char* name;
        std::string text;
        int first;
        int last;
    };
    const Case cases[] = {
        {"no record lines", "1\r\n0\r\n2024\r\n2025\r\n", 4, 3},
        {"only a customer record", "1\r\n0\r\n\"2\"\r\n\"3\"\r\n" + Quoted(Numbered("1", 18)), 4, 4},
        {"range past the end", "1\r\n0\r\n\r\n\r\n", 4, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orv::LineStore lines;
        lines.SetText(c.text);
        Tables tables;
        tables.Fill(lines, c.first, c.last);
        EXPECT_TRUE(tables.holdings->Eof());
        EXPECT_TRUE(tables.transactions->Eof());
        EXPECT_EQ(tables.holdings->RecordCount(), 0);
        EXPECT_EQ(tables.transactions->RecordCount(), 0);
    }
}

TEST(TablesTest, FortyFieldsFitAndTheFortyFirstFails)
{
    struct Case {
        const char* type;
        const char* table;
    };
    for (const Case c : {Case{"2", "mdtTemp2"}, Case{"3", "mdtTemp3"}}) {
        SCOPED_TRACE(c.table);
        orv::LineStore lines;
        lines.SetText("1\n0\n\n\n");
        lines.Add(Quoted(Numbered(c.type, 40)));
        Tables tables;
        tables.Fill(lines, 4, lines.Count() - 1);
        orv::RecordTable& table = std::string(c.type) == "2" ? *tables.holdings : *tables.transactions;
        ExpectRows(table, {RowOf(Numbered(c.type, 40))});

        lines.Add(Quoted(Numbered(c.type, 41)));
        Tables again;
        try {
            again.Fill(lines, 4, lines.Count() - 1);
            ADD_FAILURE() << "a record of 41 fields was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.table) + ": Field 'c_col41' not found");
        }
    }
}

TEST(TablesTest, ValuesAreCutTo300Bytes)
{
    const std::string ascii301(301, 'x');
    const std::string split = std::string(299, 'y') + "\xD6\xD0" + "z"; // a character across byte 300
    const std::string exact(300, 'w');
    orv::LineStore lines;
    lines.SetText("1\n0\n\n\n");
    lines.Add(Quoted({"3", ascii301, split, exact, split}));
    Tables tables;
    tables.Fill(lines, 4, 4);
    ExpectRows(*tables.transactions, {Row{{1, "3"},
                                          {2, std::string(300, 'x')},
                                          {3, std::string(299, 'y') + "\xD6"},
                                          {4, exact},
                                          {5, std::string(299, 'y') + "\xD6"}}});
}

TEST(TablesTest, SeparatorAndQualifierComeFromTheCaller)
{
    orv::LineStore lines;
    lines.SetText("1\n0\n\n\n");
    lines.Add(Quoted({"2", "a,bQc", "last"}, '~', 'q'));
    lines.Add(Quoted({"3", "c"}, '~', 'q'));
    Tables tables;
    tables.Fill(lines, 4, 5, '~', 'q');
    // A comma is text here; the qualifier letter goes in either case.
    ExpectRows(*tables.holdings, {Row{{1, "2"}, {2, "a,bc"}, {3, "last"}}});
    ExpectRows(*tables.transactions, {Row{{1, "3"}, {2, "c"}}});
}

TEST(TablesTest, RecordLongerThanALineReadsIsCutBeforeSplitting)
{
    // Field 1 "2" takes 4 bytes with its separator; fields 2.. take 253 bytes
    // each (250 letters, two qualifiers, separator). The first 4096 bytes hold
    // fields 2..17 whole (4 + 16 * 253 = 4052) and 44 bytes of field 18: its
    // opening qualifier and 43 letters; as the last field of the line it loses
    // its last byte, leaving 42 letters.
    std::vector<std::string> fields{"2"};
    for (int n = 2; n <= 20; ++n)
        fields.push_back(std::string(250, static_cast<char>('a' + n)));
    orv::LineStore lines;
    lines.SetText("1\n0\n\n\n");
    lines.Add(Quoted(fields));
    Tables tables;
    tables.Fill(lines, 4, 4);

    Row expected;
    for (int n = 1; n <= 17; ++n)
        expected[n] = fields[static_cast<size_t>(n - 1)];
    expected[18] = std::string(42, static_cast<char>('a' + 18));
    ExpectRows(*tables.holdings, {expected});
}

} // namespace
