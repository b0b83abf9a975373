// The two statement tables: holdings ("mdtTemp2", type-2 records) and
// transactions ("mdtTemp3", type-3 records), one row per record in file order.
// Field n of a record goes into column c_col<n>; there are 40 columns, so a
// record with a 41st field fails with the table's "Field 'c_col41' not found".
#pragma once

#include <memory>
#include <string>

#include "platform/data/RecordTable.h"

namespace orv {

class LineStore;

inline constexpr int kStatementColumns = 40;
inline constexpr int kStatementColumnSize = 300;

// "c_col" followed by n in decimal.
std::string StatementColumnName(int n);

// A closed table named `name` with the string columns c_col1..c_col40 of 300
// bytes each, defined in that order.
std::unique_ptr<RecordTable> CreateStatementTable(const std::string& name);

// Walks the job lines first..last in order: a type-2 record appends a row to
// `holdings`, a type-3 record one to `transactions`, each of its fields is
// stored into its column and the row is posted after the last field. Lines of
// any other type add nothing. Both tables must be open.
void FillStatementTables(const LineStore& lines, int first, int last, char sep, char qual, RecordTable& holdings,
                         RecordTable& transactions);

} // namespace orv
