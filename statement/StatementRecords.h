// The job's records as the statement shows them: the customer, the holdings
// and the transactions. A holding or a transaction is its line in the job's
// line store; its values are read from that line when the report asks for
// them, so a job of millions of records costs its lines and four bytes a
// record more.
//
// The rules of the values, as the statement has always shown them:
// - A record has at most 40 fields; the first holding or transaction record
//   (in file order) with a 41st fails the whole statement with the message
//   "<table>: Field 'c_col41' not found" (mdtTemp2 for a holding, mdtTemp3
//   for a transaction).
// - A value is cut at a NUL byte and to its first 300 bytes (a double-byte
//   character across the border keeps its first byte).
// - Holdings (type 2) and transactions (type 3) keep the order of their
//   lines; lines of any other type add nothing.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

class LineStore;

inline constexpr int kRecordFields = 40;
inline constexpr std::size_t kValueBytes = 300;

// The customer record's values the statement shows; a field the record does
// not reach is absent (which is not the same as an empty one: the greeting
// greets no name only when the name is absent).
struct Customer {
    int line = 0; // the job line it was read from
    std::optional<std::string> address;
    std::optional<std::string> name;
    std::optional<std::string> fundAccount;
    std::optional<std::string> agency;
    std::optional<std::string> phone;
    std::optional<std::string> email;
};

// The values of one holding or transaction record, split from its line. A
// value is a view into the line or, where qualifier bytes were taken out of
// it, into the split's own bytes; both stay valid until the next split.
class RecordValues {
public:
    void Split(std::string_view line, char sep, char qual);
    // Field n (1 .. 40); "" for a field the record does not have.
    std::string_view Field(int n) const;

private:
    std::array<std::string_view, kRecordFields> fields_{};
    std::string cleaned_; // values that lost qualifier bytes
};

// Holdings or transactions: the lines of their records in file order.
class RecordList {
public:
    RecordList(const LineStore& lines, char sep, char qual) : lines_(&lines), sep_(sep), qual_(qual) {}

    std::size_t Count() const { return records_.size(); }
    // The values of record `index` (< Count()); valid until the next call.
    const RecordValues& Values(std::size_t index) const;

    void Add(int line) { records_.push_back(line); }

private:
    const LineStore* lines_;
    char sep_;
    char qual_;
    // Line numbers, in blocks: the lists grow as the job is read once, never
    // copied to a larger array on the way.
    std::deque<int> records_;
    mutable RecordValues values_;
    mutable std::size_t split_ = static_cast<std::size_t>(-1); // the record values_ holds
};

struct StatementRecords {
    RecordList holdings;
    RecordList transactions;
};

// The customer: the first type-1 line of lines first..last (std::nullopt
// when there is none), read as ForEachCustomerField reads it.
std::optional<Customer> ReadCustomer(const LineStore& lines, int first, int last, char sep, char qual);

// The holdings and transactions of lines first..last. Throws
// JobError for a record of more than 40 fields, as described above.
// The line store must outlive the lists and stay unchanged.
StatementRecords ReadStatementRecords(const LineStore& lines, int first, int last, char sep, char qual);

} // namespace orv
