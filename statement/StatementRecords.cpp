#include "statement/StatementRecords.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/data/LineStore.h"
#include "statement/RecordFields.h"
#include "statement/Records.h"
#include "platform/data/Errors.h"

namespace orv {

namespace {

// The value as a record keeps it: up to a NUL byte, and at most 300 bytes.
std::string_view Kept(std::string_view value)
{
    if (const void* nul = value.empty() ? nullptr : std::memchr(value.data(), '\0', value.size()))
        value = value.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - value.data()));
    return value.substr(0, std::min(value.size(), kValueBytes));
}

// True when the field walk of `line` reaches field 41. Counts the steps of
// detail::WalkFields without looking at the values.
bool HasTooManyFields(std::string_view line, char sep)
{
    // Each step past a field passes a separator of its own: a line of fewer
    // than 40 (nearly every record) cannot reach field 41, and counting them
    // is a fraction of walking the fields.
    if (std::count(line.begin(), line.end(), sep) < kRecordFields)
        return false;
    std::string_view rest = line;
    int n = 0;
    while (!rest.empty()) {
        if (++n > kRecordFields)
            return true;
        const std::size_t at = rest.find(sep);
        if (at == std::string_view::npos)
            return false;
        const std::size_t p = at + 1;
        rest.remove_prefix(p + 1 < rest.size() ? p + 1 : rest.size());
    }
    return false;
}

} // namespace

void RecordValues::Split(std::string_view line, char sep, char qual)
{
    fields_.fill({});
    cleaned_.clear();
    // Values that lose qualifier bytes are shorter than the bytes they come
    // from, so all of them fit in the line's size and no view moves.
    cleaned_.reserve(line.size());
    detail::WalkFields(line, sep, qual, kRecordFields, [&](int n, std::string_view value) {
        const bool inLine = value.empty() || (value.data() >= line.data() && value.data() < line.data() + line.size());
        if (!inLine) {
            const std::size_t at = cleaned_.size();
            cleaned_.append(value);
            value = std::string_view(cleaned_).substr(at);
        }
        fields_[static_cast<std::size_t>(n - 1)] = Kept(value);
    });
}

std::string_view RecordValues::Field(int n) const
{
    return n >= 1 && n <= kRecordFields ? fields_[static_cast<std::size_t>(n - 1)] : std::string_view();
}

const RecordValues& RecordList::Values(std::size_t index) const
{
    if (index != split_) {
        values_.Split(lines_->LineView(records_[index]), sep_, qual_);
        split_ = index;
    }
    return values_;
}

std::optional<Customer> ReadCustomer(const LineStore& lines, int first, int last, char sep, char qual)
{
    for (int i = first; i <= last; ++i) {
        const std::string_view line = lines.LineView(i);
        if (RecordType(line) != '1')
            continue;
        Customer customer;
        customer.line = i;
        ForEachCustomerField(line, sep, qual, [&customer](int field, std::string_view value) {
            switch (field) {
            case CustomerField::Address:
                customer.address.emplace(value);
                break;
            case CustomerField::Name:
                customer.name.emplace(value);
                break;
            case CustomerField::FundAccount:
                customer.fundAccount.emplace(value);
                break;
            case CustomerField::Agency:
                customer.agency.emplace(value);
                break;
            case CustomerField::Phone:
                customer.phone.emplace(value);
                break;
            case CustomerField::Email:
                customer.email.emplace(value);
                break;
            default:
                break;
            }
        });
        return customer;
    }
    return std::nullopt;
}

StatementRecords ReadStatementRecords(const LineStore& lines, int first, int last, char sep, char qual)
{
    StatementRecords records{RecordList(lines, sep, qual), RecordList(lines, sep, qual)};
    for (long long i = first; i <= last; ++i) {
        const int index = static_cast<int>(i);
        const std::string_view line = lines.LineView(index);
        const char type = RecordType(line);
        if (type != '2' && type != '3')
            continue;
        // The tables the statement once kept its records in named the failure.
        if (HasTooManyFields(line, sep))
            throw JobError(std::string(type == '2' ? "mdtTemp2" : "mdtTemp3") + ": Field 'c_col" +
                           std::to_string(kRecordFields + 1) + "' not found");
        (type == '2' ? records.holdings : records.transactions).Add(index);
    }
    return records;
}

} // namespace orv
