// Arbitrary bytes as a job: byte 0 is the separator, byte 1 the qualifier, the
// rest is the job file's text. Drives the line store, record classification,
// both field walks and the statement tables, and checks what must hold for
// any input:
// - lines hold no line break or NUL and at most 4096 bytes;
// - the vector and callback forms of the splitter agree, fields numbered 1..n;
// - the customer walk gives exactly the first min(n, 17) of those fields;
// - without a failure, each table holds one row per record of its type, in
//   file order, each column the field value cut to 300 bytes (empty = null);
// - the fill fails only for a record of more than 40 fields, with the table's
//   "Field 'c_col41' not found".
// Needs no application object: none of this touches fonts or windows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/LineStore.h"
#include "statement/Records.h"
#include "statement/StatementRecords.h"

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "job_fuzz: check failed: %s\n", what);
        std::abort();
    }
}

std::string Stored(const std::string& value) { return value.size() > 300 ? value.substr(0, 300) : value; }

// Compares the list's records with the records of its type.
void CheckList(const orv::RecordList& list, const std::vector<std::vector<std::string>>& records)
{
    Check(list.Count() == records.size(), "one record in the list per record line");
    for (size_t r = 0; r < records.size(); ++r) {
        const std::vector<std::string>& fields = records[r];
        const orv::RecordValues& values = list.Values(r);
        for (int n = 1; n <= 40; ++n) {
            const size_t col = static_cast<size_t>(n - 1);
            const std::string expected = col < fields.size() ? Stored(fields[col]) : std::string();
            Check(values.Field(n) == expected, "field value");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const char sep = static_cast<char>(data[0]);
    const char qual = static_cast<char>(data[1]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);

    orv::LineStore lines;
    lines.SetText(text);
    Check(lines.Count() >= 0 && static_cast<size_t>(lines.Count()) <= text.size(), "line count bounded by the text");

    std::vector<std::vector<std::string>> holdings, transactions;
    bool tooManyFields = false;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = lines.Line(i);
        Check(line.size() <= orv::LineStore::kMaxLineBytes, "line length");
        Check(line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos, "no break or NUL in a line");

        const std::vector<std::string> fields = orv::SplitFields(line, sep, qual);
        Check(line.empty() == fields.empty(), "a line gives fields exactly when it is not empty");
        size_t total = 0;
        for (const std::string& f : fields)
            total += f.size();
        Check(total <= line.size(), "fields come from the line's bytes");

        size_t delivered = 0;
        orv::ForEachField(line, sep, qual, [&](int n, std::string_view value) {
            Check(n == static_cast<int>(delivered) + 1, "fields numbered in order");
            Check(delivered < fields.size() && value == fields[delivered], "callback form agrees");
            ++delivered;
        });
        Check(delivered == fields.size(), "callback form delivers every field");

        size_t customer = 0;
        orv::ForEachCustomerField(line, sep, qual, [&](int n, std::string_view value) {
            Check(n == static_cast<int>(customer) + 1 && n <= 17, "customer fields numbered up to 17");
            Check(customer < fields.size() && value == fields[customer], "customer walk agrees");
            ++customer;
        });
        Check(customer == (fields.size() < 17 ? fields.size() : 17), "customer walk stops after field 17");

        if (i < 4)
            continue; // control lines are never records
        const char type = orv::RecordType(line);
        Check(type == (line.size() < 2 ? '\0' : line[1]), "record type is the second byte");
        if (type == '2' || type == '3') {
            (type == '2' ? holdings : transactions).push_back(fields);
            if (fields.size() > 40)
                tooManyFields = true;
        }
    }

    try {
        const orv::StatementRecords records = orv::ReadStatementRecords(lines, 4, lines.Count() - 1, sep, qual);
        Check(!tooManyFields, "a record of more than 40 fields must fail");
        CheckList(records.holdings, holdings);
        CheckList(records.transactions, transactions);
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        Check(tooManyFields, "only a record of more than 40 fields fails");
        Check(message == "mdtTemp2: Field 'c_col41' not found" || message == "mdtTemp3: Field 'c_col41' not found",
              "the failure names the table and c_col41");
    }
    return 0;
}
