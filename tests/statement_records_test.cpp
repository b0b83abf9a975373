// The statement's records: the holdings and transactions of the job's lines,
// their values, the 40-field and 300-byte rules, and the customer.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/data/LineStore.h"
#include "statement/StatementRecords.h"

namespace {

// A record as field number -> value; fields not listed must read "".
using Row = std::map<int, std::string>;

orv::StatementRecords Read(const orv::LineStore& lines, int first, int last, char sep = ',', char qual = '"')
{
    return orv::ReadStatementRecords(lines, first, last, sep, qual);
}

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

// A line store holding `lines`, each ended by a line break.
orv::LineStore LinesOf(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    orv::LineStore store;
    store.SetText(text);
    return store;
}

std::vector<std::string> Numbered(const std::string& type, int count)
{
    std::vector<std::string> fields{type};
    for (int n = 2; n <= count; ++n)
        fields.push_back("v" + std::to_string(n));
    return fields;
}

// Compares every one of the 40 fields of every record, reading the records
// in order and then once more backwards (each read splits its own line).
void ExpectRows(const orv::RecordList& list, const std::vector<Row>& rows)
{
    ASSERT_EQ(list.Count(), rows.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < rows.size(); ++k) {
            const size_t r = pass == 0 ? k : rows.size() - 1 - k;
            const orv::RecordValues& values = list.Values(r);
            for (int n = 1; n <= 40; ++n) {
                const auto it = rows[r].find(n);
                EXPECT_EQ(values.Field(n), it == rows[r].end() ? std::string() : it->second)
                    << "record " << r << " field " << n;
            }
            EXPECT_EQ(values.Field(0), "");
            EXPECT_EQ(values.Field(41), "");
        }
    }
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

TEST(StatementRecords, HoldingsAndTransactionsKeepFileOrder)
{
    const std::vector<std::string> h1{"2", "000001", "\xBB\xF9\xBD\xF0", "", "\xBA\xEC\xC0\xFB"};
    const std::vector<std::string> h2{"2", "000002"};
    const std::vector<std::string> h3{"2", "000003", "x"};
    const std::vector<std::string> t1{"3", "20240105", "", "", "", "", "", "", "\xC9\xEA\xB9\xBA"};
    const std::vector<std::string> t2{"3", "20240106"};
    const orv::LineStore lines = LinesOf({
        "1",
        "0",
        Quoted({"2", "line 2 is never a record"}),
        Quoted({"3", "line 3 is never a record"}),
        Quoted(Numbered("1", 18)), // customer record
        Quoted(h1),
        Quoted(t1),
        Quoted({"4", "other type"}),
        Quoted(h2),
        " " + Quoted({"2", "leading blank: typed by the quote"}),
        "",
        "\"",
        Quoted(t2),
        Quoted(h3),
        Quoted({"3", "after the last record line"}),
    });

    const orv::StatementRecords records = Read(lines, 4, lines.Count() - 2);
    ExpectRows(records.holdings, {RowOf(h1), RowOf(h2), RowOf(h3)});
    ExpectRows(records.transactions, {RowOf(t1), RowOf(t2)});
}

TEST(StatementRecords, NoRecordsGiveEmptyLists)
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
        const orv::StatementRecords records = Read(lines, c.first, c.last);
        EXPECT_EQ(records.holdings.Count(), 0u);
        EXPECT_EQ(records.transactions.Count(), 0u);
    }
}

TEST(StatementRecords, FortyFieldsFitAndTheFortyFirstFails)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> records; // after the four job lines
        const char* error;                             // "" when they are read
    };
    const Case cases[] = {
        {"a holding of 40 fields", {Numbered("2", 40)}, ""},
        {"a transaction of 40 fields", {Numbered("3", 40)}, ""},
        {"a holding of 41 fields", {Numbered("2", 40), Numbered("2", 41)}, "mdtTemp2: Field 'c_col41' not found"},
        {"a transaction of 41 fields", {Numbered("3", 41)}, "mdtTemp3: Field 'c_col41' not found"},
        {"the first such record in file order names the failure",
         {Numbered("3", 41), Numbered("2", 45)},
         "mdtTemp3: Field 'c_col41' not found"},
        {"other record types are never split", {Numbered("1", 60), Numbered("4", 60)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> job{"1", "0", "", ""};
        for (const auto& fields : c.records)
            job.push_back(Quoted(fields));
        const orv::LineStore lines = LinesOf(job);
        try {
            const orv::StatementRecords records = Read(lines, 4, lines.Count() - 1);
            EXPECT_STREQ(c.error, "") << "the records were read";
            if (c.records[0][0] == "2")
                ExpectRows(records.holdings, {RowOf(c.records[0])});
            if (c.records[0][0] == "3")
                ExpectRows(records.transactions, {RowOf(c.records[0])});
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(StatementRecords, ValuesAreCutTo300BytesAndAtANul)
{
    const std::string ascii301(301, 'x');
    const std::string split = std::string(299, 'y') + "\xD6\xD0" + "z"; // a character across byte 300
    const std::string exact(300, 'w');
    const orv::LineStore lines = LinesOf({"1", "0", "", "", Quoted({"3", ascii301, split, exact, split, " "})});
    const orv::StatementRecords records = Read(lines, 4, 4);
    ExpectRows(records.transactions, {Row{{1, "3"},
                                          {2, std::string(300, 'x')},
                                          {3, std::string(299, 'y') + "\xD6"},
                                          {4, exact},
                                          {5, std::string(299, 'y') + "\xD6"}}});

    // A line store ends its text at a NUL byte; a line given directly may hold one.
    const std::string line = Quoted({"3", std::string("ab\0cd", 5), std::string("x\0", 2), "z"});
    orv::RecordValues values;
    values.Split(line, ',', '"');
    EXPECT_EQ(values.Field(2), "ab");
    EXPECT_EQ(values.Field(3), "x");
    EXPECT_EQ(values.Field(4), "z");
}

TEST(StatementRecords, SeparatorAndQualifierComeFromTheCaller)
{
    const orv::LineStore lines =
        LinesOf({"1", "0", "", "", Quoted({"2", "a,bQc", "last"}, '~', 'q'), Quoted({"3", "c"}, '~', 'q')});
    const orv::StatementRecords records = Read(lines, 4, 5, '~', 'q');
    // A comma is text here; the qualifier letter goes in either case.
    ExpectRows(records.holdings, {Row{{1, "2"}, {2, "a,bc"}, {3, "last"}}});
    ExpectRows(records.transactions, {Row{{1, "3"}, {2, "c"}}});
}

TEST(StatementRecords, ValuesThatLoseQualifierBytesKeepTheirOwnBytes)
{
    // Several values of one record lose qualifier bytes: each must still read
    // its own bytes once the whole record is split.
    const orv::LineStore lines = LinesOf({"1", "0", "", "", Quoted({"3", "a\"b", "plain", "\"cd\"", "e\"f\"g", "x"}),
                                          Quoted({"3", "h\"i", "y\"z"})}); // the last field keeps its qualifier bytes
    const orv::StatementRecords records = Read(lines, 4, 5);
    ExpectRows(records.transactions, {Row{{1, "3"}, {2, "ab"}, {3, "plain"}, {4, "cd"}, {5, "efg"}, {6, "x"}},
                                      Row{{1, "3"}, {2, "hi"}, {3, "y\"z"}}});
}

TEST(StatementRecords, RecordLongerThanALineReadsIsCutBeforeSplitting)
{
    // Field 1 "2" takes 4 bytes with its separator; fields 2.. take 253 bytes
    // each (250 letters, two qualifiers, separator). The first 4096 bytes hold
    // fields 2..17 whole (4 + 16 * 253 = 4052) and 44 bytes of field 18: its
    // opening qualifier and 43 letters; as the last field of the line it loses
    // its last byte, leaving 42 letters.
    std::vector<std::string> fields{"2"};
    for (int n = 2; n <= 20; ++n)
        fields.push_back(std::string(250, static_cast<char>('a' + n)));
    const orv::LineStore lines = LinesOf({"1", "0", "", "", Quoted(fields)});
    const orv::StatementRecords records = Read(lines, 4, 4);

    Row expected;
    for (int n = 1; n <= 17; ++n)
        expected[n] = fields[static_cast<size_t>(n - 1)];
    expected[18] = std::string(42, static_cast<char>('a' + 18));
    ExpectRows(records.holdings, {expected});
}

TEST(StatementRecords, TheCustomerIsTheFirstTypeOneRecord)
{
    std::vector<std::string> full = Numbered("1", 18);
    full[6] = "";                                               // an empty name is there, and empty
    const std::vector<std::string> shortOne = Numbered("1", 9); // ends before the fund account
    struct Case {
        const char* name;
        std::vector<std::string> lines; // after the four job lines
        int line;                       // 0: no customer
        bool hasName, hasFundAccount;
    };
    const Case cases[] = {
        {"none", {Quoted(Numbered("2", 3))}, 0, false, false},
        {"the first of two", {Quoted(Numbered("2", 3)), Quoted(full), Quoted(shortOne)}, 5, true, true},
        {"a short record has the fields it reaches", {Quoted(shortOne)}, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> job{"1", "0", "", ""};
        job.insert(job.end(), c.lines.begin(), c.lines.end());
        const orv::LineStore lines = LinesOf(job);
        const std::optional<orv::Customer> customer = orv::ReadCustomer(lines, 4, lines.Count() - 1, ',', '"');
        ASSERT_EQ(customer.has_value(), c.line != 0);
        if (!customer)
            continue;
        EXPECT_EQ(customer->line, c.line);
        EXPECT_EQ(customer->name.has_value(), c.hasName);
        EXPECT_EQ(customer->fundAccount.has_value(), c.hasFundAccount);
        if (c.line == 5) {
            EXPECT_EQ(*customer->name, "");
            EXPECT_EQ(*customer->fundAccount, "v10");
            EXPECT_EQ(*customer->email, "v17");
        }
    }
}

} // namespace
