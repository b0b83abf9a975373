#include "platform/data/RecordTable.h"

#include "platform/data/Bytes.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace orv {

namespace {

bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(static_cast<unsigned char>(a[i])) != AsciiLower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

template <typename T>
void Release(std::vector<T>& v)
{
    std::vector<T>().swap(v);
}

} // namespace

RecordTable::RecordTable(std::string name) : name_(std::move(name)) {}

const std::string& RecordTable::Name() const { return name_; }

void RecordTable::AddStringField(std::string name, int size)
{
    if (size < 1 || size > kMaxFieldSize)
        throw std::invalid_argument(name_ + ": invalid size " + std::to_string(size) + " for field '" + name + "'");
    defs_.push_back({std::move(name), size});
}

void RecordTable::Open()
{
    if (active_)
        return;
    if (defs_.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::runtime_error(name_ + ": too many fields");
    fields_ = defs_;
    pending_.assign(fields_.size(), std::string());
    pendingSet_.assign(fields_.size(), 0);
    appending_ = false;
    data_.clear();
    entries_.clear();
    rowEntry_.assign(1, 0);
    rowData_.assign(1, 0);
    current_ = 0;
    eof_ = true;
    active_ = true;
}

void RecordTable::Close()
{
    active_ = false;
    appending_ = false;
    std::string().swap(data_);
    Release(entries_);
    Release(rowEntry_);
    Release(rowData_);
    Release(pending_);
    Release(pendingSet_);
    fields_.clear();
    current_ = 0;
    eof_ = true;
}

bool RecordTable::Active() const { return active_; }

std::string RecordTable::Prefixed(const std::string& message) const
{
    return name_.empty() ? message : name_ + ": " + message;
}

void RecordTable::CheckActive() const
{
    if (!active_)
        throw std::runtime_error(Prefixed("Cannot perform this operation on a closed dataset"));
}

void RecordTable::CheckField(int field) const
{
    if (field < 0 || static_cast<std::size_t>(field) >= fields_.size())
        throw std::out_of_range(Prefixed("Field index " + std::to_string(field) + " out of range"));
}

void RecordTable::CheckBrowseMode()
{
    if (!appending_)
        return;
    for (std::uint8_t set : pendingSet_) {
        if (set) {
            Post();
            return;
        }
    }
    appending_ = false; // nothing was set: the new row is dropped
}

void RecordTable::Append()
{
    CheckActive();
    CheckBrowseMode();
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        pending_[i].clear(); // keeps its capacity for the next rows
        pendingSet_[i] = 0;
    }
    appending_ = true;
    eof_ = true; // the new row lies past every stored one
}

int RecordTable::FieldIndex(std::string_view name) const
{
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (SameTextAscii(fields_[i].name, name))
            return static_cast<int>(i);
    }
    return -1;
}

int RecordTable::FieldByName(std::string_view name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw std::runtime_error(Prefixed("Field '" + std::string(name) + "' not found"));
    return index;
}

void RecordTable::SetAsString(int field, std::string_view value)
{
    CheckActive();
    CheckField(field);
    if (!appending_)
        throw std::runtime_error(Prefixed("Dataset not in edit or insert mode"));
    // A string field holds a NUL-terminated value of at most its size in bytes.
    const void* nul = value.empty() ? nullptr : std::memchr(value.data(), '\0', value.size());
    if (nul)
        value = value.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - value.data()));
    const std::size_t size = static_cast<std::size_t>(fields_[static_cast<std::size_t>(field)].size);
    if (value.size() > size)
        value = value.substr(0, size);
    const std::size_t f = static_cast<std::size_t>(field);
    if (value.empty()) {
        pending_[f].clear();
        pendingSet_[f] = 0;
    } else {
        pending_[f].assign(value.data(), value.size());
        pendingSet_[f] = 1;
    }
}

void RecordTable::Reserve(std::size_t rows, std::size_t values, std::size_t bytes)
{
    rowEntry_.reserve(rowEntry_.size() + rows);
    rowData_.reserve(rowData_.size() + rows);
    entries_.reserve(entries_.size() + values);
    data_.reserve(data_.size() + bytes);
}

void RecordTable::Post()
{
    CheckActive();
    if (!appending_)
        return;
    for (std::size_t f = 0; f < pending_.size(); ++f) {
        if (!pendingSet_[f])
            continue;
        data_.append(pending_[f]);
        entries_.push_back({static_cast<std::uint16_t>(f), static_cast<std::uint16_t>(pending_[f].size())});
    }
    rowEntry_.push_back(entries_.size());
    rowData_.push_back(data_.size());
    appending_ = false;
    current_ = rowEntry_.size() - 2;
    eof_ = false;
}

void RecordTable::First()
{
    CheckActive();
    CheckBrowseMode();
    current_ = 0;
    eof_ = RecordCount() == 0;
}

void RecordTable::Next()
{
    CheckActive();
    CheckBrowseMode();
    const std::size_t count = static_cast<std::size_t>(RecordCount());
    if (count == 0) {
        eof_ = true;
    } else if (current_ + 1 < count) {
        ++current_;
        eof_ = false;
    } else {
        eof_ = true; // stays on the last row
    }
}

bool RecordTable::Eof() const { return eof_; }

int RecordTable::RecordCount() const { return rowEntry_.empty() ? 0 : static_cast<int>(rowEntry_.size() - 1); }

std::string_view RecordTable::StoredValue(std::size_t row, int field, bool& found) const
{
    std::size_t offset = rowData_[row];
    for (std::size_t e = rowEntry_[row]; e < rowEntry_[row + 1]; ++e) {
        const Entry& entry = entries_[e];
        if (entry.field == field) {
            found = true;
            return std::string_view(data_.data() + offset, entry.length);
        }
        if (entry.field > field)
            break; // entries are in column order
        offset += entry.length;
    }
    found = false;
    return {};
}

bool RecordTable::IsNull(int field) const
{
    CheckField(field);
    if (appending_)
        return !pendingSet_[static_cast<std::size_t>(field)];
    if (RecordCount() == 0)
        return true;
    bool found = false;
    StoredValue(current_, field, found);
    return !found;
}

std::string_view RecordTable::AsString(int field) const
{
    CheckField(field);
    if (appending_)
        return pending_[static_cast<std::size_t>(field)];
    if (RecordCount() == 0)
        return {};
    bool found = false;
    return StoredValue(current_, field, found);
}

} // namespace orv
