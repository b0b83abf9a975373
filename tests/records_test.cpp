// Record classification and the field splitter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statement/Records.h"

namespace {

using Fields = std::vector<std::string>;

// The type is the raw byte at index 1, with no trimming, parsing or check of the quoting first. So
// `|3|~|x|` gives '3' although its qualifier is a bar, an unclosed `"3` gives '3' as well, and `x`
// followed by a GBK character gives that character's lead byte, 0xD6.
TEST(RecordsTest, RecordTypeIsTheSecondByte)
{
    struct Case {
        std::string line;
        char type;
    };
    const Case cases[] = {
        {"\"1\",\"x\"", '1'}, {"\"2\"", '2'},        {"\"3", '3'},
        {"|3|~|x|", '3'},     {" \"2\",\"x\"", '"'}, // a leading space: classified by its neighbour
        {"\"", '\0'},                                // shorter than two bytes: no type
        {"", '\0'},           {"x\xD6\xD0", '\xD6'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(orv::RecordType(c.line), c.type);
    }
}

// One row holds for both SplitFields and ForEachField, since the two tests below run the same
// table. `fields` lists the expected values in order, so index 0 is field 1; an empty list means
// no field at all, while a list with one empty string means one empty field.
struct SplitCase {
    const char* name;
    std::string line;
    char sep;
    char qual;
    Fields fields;
};

// A record of `count` fields "<prefix>1".."<prefix>count", each quoted.
std::string QuotedRecord(int count, const std::string& prefix, char sep = ',', char qual = '"')
{
    std::string line;
    for (int i = 1; i <= count; ++i) {
        // The separator goes between fields only, so the record ends in a closing qualifier. Cases
        // that need a trailing separator append it themselves.
        if (i > 1)
            line += sep;
        // `prefix` being a std::string makes this concatenation: with a plain char pointer, `qual
        // + prefix` would be pointer arithmetic.
        line += qual + prefix + std::to_string(i) + qual;
    }
    return line;
}

// Gives the values expected from QuotedRecord with the same prefix. A smaller count here than
// there states where a walk must stop: 20 fields in, 17 out.
Fields Numbered(int count, const std::string& prefix)
{
    Fields out;
    for (int i = 1; i <= count; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

// The rows pin a walk by position, not a quote-aware parser. A separator always splits, and the
// byte on each side of it goes as if it were a qualifier. In `"2","AB,CD","E"` the second piece is
// `"AB`, which loses its first and last byte and leaves `A`; the third is `CD"`, which leaves `D`.
// Qualifiers left inside a middle field are removed, but those inside the last field stay, so
// `"A"B"` gives `AB` in the middle and `A"B` at the end.
std::vector<SplitCase> SplitCases()
{
    // Some literals are broken in two after a hex escape because the escape takes every hex digit
    // that follows: "\xA1A" would be read as one oversized value instead of the byte 0xA1 and the
    // letter A. Keep those breaks when editing a row.
    std::vector<SplitCase> cases = {
        {"three quoted fields", "\"2\",\"A\",\"B\"", ',', '"', {"2", "A", "B"}},
        {"empty field keeps the numbering", "\"2\",\"\",\"B\"", ',', '"', {"2", "", "B"}},
        {"several empty fields", "\"2\",\"\",\"\",\"\"", ',', '"', {"2", "", "", ""}},
        {"blanks inside the qualifiers of a later field are trimmed",
         "\"2\",\"  A \t\",\"B\"",
         ',',
         '"',
         {"2", "A", "B"}},
        {"leading blanks of field 1 stay", "\"  2\",\"A\"", ',', '"', {"  2", "A"}},
        {"trailing blanks of field 1 go", "\"2  \",\"A\"", ',', '"', {"2", "A"}},
        {"blanks of the last field are trimmed", "\"2\",\"  B  \"", ',', '"', {"2", "B"}},
        {"a line ending in a separator gives no extra field", "\"2\",\"A\",", ',', '"', {"2", "A"}},
        {"separator and one byte at the end give no extra field", "\"2\",\"A\",\"", ',', '"', {"2", "A"}},
        {"one field keeps its opening qualifier", "\"2\"", ',', '"', {"\"2"}},
        {"blank after a separator before a middle field", "\"2\", \"A\",\"B\"", ',', '"', {"2", "A", "B"}},
        {"blank after the last separator keeps the opening qualifier",
         "\"2\",\"A\", \"B\"",
         ',',
         '"',
         {"2", "A", "\"B"}},
        {"blank at the very end keeps the closing qualifier", "\"2\",\"B\" ", ',', '"', {"2", "B\""}},
        {"separator inside a text splits it and eats its neighbours",
         "\"2\",\"AB,CD\",\"E\"",
         ',',
         '"',
         {"2", "A", "D", "E"}},
        {"separator right after the opening qualifier", "\"2\",\",CD\",\"E\"", ',', '"', {"2", "", "D", "E"}},
        {"unquoted middle field loses its first and last byte", "\"2\",abc,\"B\"", ',', '"', {"2", "b", "B"}},
        {"unquoted field of one byte", "\"2\",x,\"B\"", ',', '"', {"2", "", "B"}},
        {"qualifiers removed from the middle of a field", "\"2\",\"A\"B\"\"C\",\"D\"", ',', '"', {"2", "ABC", "D"}},
        {"blanks between a doubled qualifier and the text survive",
         "\"2\",\"\"  A\",\"B\"",
         ',',
         '"',
         {"2", "  A", "B"}},
        {"qualifiers in the last field stay", "\"2\",\"A\"B\"", ',', '"', {"2", "A\"B"}},
        {"controls are blanks, the full-width space is not",
         "\"2\",\"\x01\xA1\xA1"
         "A\xA1\xA1\x1f\",\"B\"",
         ',',
         '"',
         {"2",
          "\xA1\xA1"
          "A\xA1\xA1",
          "B"}},
        {"only blanks", "\"2\",\"   \",\"  \"", ',', '"', {"2", "", ""}},
        {"custom separator and qualifier", "|2|~|A|~|B|", '~', '|', {"2", "A", "B"}},
        {"double quote is plain text under another qualifier",
         "'2';'say \"hi\"';'x'",
         ';',
         '\'',
         {"2", "say \"hi\"", "x"}},
        {"qualifier letter matches either case", "q2q,qAbQcq,qxq", ',', 'q', {"2", "Abc", "x"}},
        {"upper-case qualifier letter matches either case", "Q2Q,QAbqcQ,QxQ", ',', 'Q', {"2", "Abc", "x"}},
        {"qualifier as the trail byte of a double-byte character is kept",
         "@2@,@\x81@x@y\x81@@,@B@",
         ',',
         '@',
         {"2", "\x81@xy\x81@", "B"}},
        {"double-byte characters are walked from the start of the value",
         "@2@,@\x81\x81@@,@B@",
         ',',
         '@',
         {"2", "\x81\x81", "B"}},
        {"qualifier letter in the trail byte is kept, a lone one is not",
         "a2a,a\xB0"
         "aAa,aBa",
         ',',
         'a',
         {"2",
          "\xB0"
          "a",
          "B"}},
        {"separator byte inside a double-byte character splits it",
         "\"2\"|\"\xD6\xD0\x81|\xCE\xC4\"|\"B\"",
         '|',
         '"',
         {"2", "\xD6\xD0", "\xC4", "B"}},
        // A qualifier digit that is the 2nd or 4th byte of a four-byte character is kept.
        {"qualifier digit inside a four-byte character is kept",
         "323,3\x95\x32\xB7\x30"
         "323,3B3",
         ',',
         '3',
         {"2",
          "\x95\x32\xB7\x30"
          "2",
          "B"}},
        {"comma never occurs inside a GBK character",
         "\"2\",\"\xD5\xC5\xC8\xFD\",\"\xB7\xE7\"",
         ',',
         '"',
         {"2", "\xD5\xC5\xC8\xFD", "\xB7\xE7"}},
        {"empty line gives no field", "", ',', '"', {}},
        {"a line of one qualifier byte", "\"", ',', '"', {""}},
        {"a line of one other byte", "x", ',', '"', {""}},
        {"a line of one separator", ",", ',', '"', {""}},
        {"two separators: the second is cut as an opening qualifier", ",,", ',', '"', {""}},
        {"a line of two bytes", "\"3", ',', '"', {"\""}},
        {"the same byte as separator and qualifier", "\"2\"\"A\"", '"', '"', {"", "", ""}},
    };

    // Long records built from parts whose expected values are known.
    cases.push_back({"forty fields", QuotedRecord(40, "v"), ',', '"', Numbered(40, "v")});
    const std::string big(100000, 'x');
    cases.push_back({"very long last field", "\"3\",\"" + big + "\"", ',', '"', {"3", big}});
    // The added `"z"` makes the long value a middle field, which is cut and stripped of qualifiers
    // differently from the last field in the row before.
    cases.push_back({"very long middle field", "\"3\",\"" + big + "\",\"z\"", ',', '"', {"3", big, "z"}});
    std::string manyLine;
    Fields many;
    // Lengths run from 0 to 49 and start over, so 40 of the 2000 fields are empty, the first among
    // them. Neighbours always differ in length, so a field lost, doubled or joined to the next
    // shows up as a mismatch. The last one, i = 1999, has 49 letters and does not end the line
    // with an empty value.
    for (int i = 0; i < 2000; ++i) {
        manyLine += (i ? "," : "") + std::string("\"") + std::string(static_cast<size_t>(i % 50), 'k') + "\"";
        many.push_back(std::string(static_cast<size_t>(i % 50), 'k'));
    }
    cases.push_back({"two thousand fields of varying length", manyLine, ',', '"', many});
    return cases;
}

TEST(RecordsTest, SplitFieldsWalksTheLine)
{
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace names
    // the row that failed.
    for (const SplitCase& c : SplitCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orv::SplitFields(c.line, c.sep, c.qual), c.fields);
    }
}

TEST(RecordsTest, ForEachFieldDeliversTheSameValuesNumberedFromOne)
{
    for (const SplitCase& c : SplitCases()) {
        SCOPED_TRACE(c.name);
        Fields got;
        int expectedNumber = 1;
        orv::ForEachField(c.line, c.sep, c.qual, [&](int n, std::string_view value) {
            // The counter moves on with each call, whatever number was passed, so `n` is checked
            // against the position of the call. For an empty line the callback must not run at
            // all, and `got` stays empty.
            EXPECT_EQ(n, expectedNumber++);
            // The value is copied into a string of its own, so the comparison after the walk does
            // not depend on how long the view stays valid.
            got.emplace_back(value);
        });
        EXPECT_EQ(got, c.fields);
    }
}

// Unlike ForEachField, which must deliver all 40 fields of its forty-field row, this walk ends at
// field 17. Shorter records must come out by the same rules as in the table above, including the
// single field that keeps its opening qualifier.
TEST(RecordsTest, CustomerWalkStopsAfterField17)
{
    struct Case {
        const char* name;
        std::string line;
        Fields fields;
    };
    // Field 18 on holds separators, blanks and broken quoting: none of it may
    // be looked at.
    const std::string tail = ",\"junk\",,\" ,x";
    // Field 17 can end in two ways: at a separator, when more follows, or at the end of the line,
    // when it is the last field. Both must give `c17`, which is why the record of exactly 17
    // fields and the one with a bare trailing separator are both here.
    const Case cases[] = {
        {"twenty fields", QuotedRecord(20, "c"), Numbered(17, "c")},
        {"eighteen fields", QuotedRecord(18, "c"), Numbered(17, "c")},
        {"field 17 followed by a separator only", QuotedRecord(17, "c") + ",", Numbered(17, "c")},
        {"garbage after field 17", QuotedRecord(17, "c") + tail, Numbered(17, "c")},
        // No separator is left before field 17: the rest is the last field.
        {"seventeen fields", QuotedRecord(17, "c"), Numbered(17, "c")},
        {"five fields", QuotedRecord(5, "c"), Numbered(5, "c")},
        {"one field", "\"1\"", {"\"1"}},
        {"empty line", "", {}},
        {"one byte", "\"", {""}},
        {"a line ending in a separator before field 17", QuotedRecord(9, "c") + ",", Numbered(9, "c")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fields got;
        int expectedNumber = 1;
        orv::ForEachCustomerField(c.line, ',', '"', [&](int n, std::string_view value) {
            EXPECT_EQ(n, expectedNumber++);
            got.emplace_back(value);
        });
        // This comparison is what catches a walk that goes too far: an 18th call numbered 18 would
        // pass the number check, but `got` would then hold one value too many.
        EXPECT_EQ(got, c.fields);
    }
}

TEST(RecordsTest, CustomerWalkUsesTheChosenSeparatorAndQualifier)
{
    Fields got;
    // The record is quoted with `a` while the walk is told `A`, so the qualifier's case differs on
    // purpose. Its 19 fields also put two beyond the stop at 17. The numbers are ignored here
    // because the test above checks them.
    orv::ForEachCustomerField(QuotedRecord(19, "\xD5\xC5", ';', 'a'), ';', 'A',
                              [&](int, std::string_view value) { got.emplace_back(value); });
    EXPECT_EQ(got, Numbered(17, "\xD5\xC5"));
}

} // namespace
