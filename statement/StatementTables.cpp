/*
 * Builds the statement tables and fills them from the job's lines. The caller creates both tables,
 * opens them and then fills them. The fill passes over the lines twice: first to size the tables,
 * then to append, store and post one row per record, with ColumnCache turning field numbers into
 * column indexes.
 */
#include "statement/StatementTables.h"

#include <algorithm>
#include <array>

#include "platform/data/LineStore.h"
#include "statement/Records.h"

namespace orv {

namespace {

// Column numbers of c_col1..c_col40 in one table, looked up once per fill
// (-1 where a table lacks one, so that storing there raises the data set's
// own not-found error).
class ColumnCache {
public:
    explicit ColumnCache(const RecordTable& table) : table_(table)
    {
        for (int n = 1; n <= kStatementColumns; ++n)
            index_[static_cast<std::size_t>(n - 1)] = table.FieldIndex(StatementColumnName(n));
    }

    int Column(int n) const
    {
        if (n >= 1 && n <= kStatementColumns) {
            const int index = index_[static_cast<std::size_t>(n - 1)];
            if (index >= 0)
                return index;
        }
        // Field 41 also lands here, past the end of index_, so the error names the missing column.
        return table_.FieldByName(StatementColumnName(n));
    }

private:
    // Held by reference, so the cache must not outlive its table.
    const RecordTable& table_;
    std::array<int, kStatementColumns> index_{};
};

} // namespace

std::string StatementColumnName(int n) { return "c_col" + std::to_string(n); }

std::unique_ptr<RecordTable> CreateStatementTable(const std::string& name)
{
    auto table = std::make_unique<RecordTable>(name);
    for (int n = 1; n <= kStatementColumns; ++n)
        table->AddStringField(StatementColumnName(n), kStatementColumnSize);
    return table;
}

void FillStatementTables(const LineStore& lines, int first, int last, char sep, char qual, RecordTable& holdings,
                         RecordTable& transactions)
{
    const ColumnCache holdingColumns(holdings);
    const ColumnCache transactionColumns(transactions);
    // Room for every record first: a record's values are no more than its
    // fields (separators + 1) and its bytes.
    struct {
        std::size_t rows = 0, values = 0, bytes = 0;
    } room[2];
    // The counter is wider than int so that ++i cannot overflow when last is the largest int.
    for (long long i = first; i <= last; ++i) {
        const std::string_view line = lines.LineView(static_cast<int>(i));
        const char type = RecordType(line);
        if (type != '2' && type != '3')
            continue;
        auto& r = room[type == '2' ? 0 : 1];
        ++r.rows;
        r.values += static_cast<std::size_t>(std::count(line.begin(), line.end(), sep)) + 1;
        r.bytes += line.size();
    }
    holdings.Reserve(room[0].rows, room[0].values, room[0].bytes);
    transactions.Reserve(room[1].rows, room[1].values, room[1].bytes);
    for (long long i = first; i <= last; ++i) {
        const std::string_view line = lines.LineView(static_cast<int>(i));
        RecordTable* table;
        const ColumnCache* columns;
        switch (RecordType(line)) {
        case '2':
            table = &holdings;
            columns = &holdingColumns;
            break;
        case '3':
            table = &transactions;
            columns = &transactionColumns;
            break;
        default:
            continue;
        }
        table->Append();
        // Limit 0 walks the whole line, so a 41st field raises the error instead of being dropped.
        // The exception leaves before Post, with the rows of earlier records already posted.
        detail::WalkFields(line, sep, qual, 0,
                           [&](int n, std::string_view value) { table->SetAsString(columns->Column(n), value); });
        table->Post();
    }
}

} // namespace orv
