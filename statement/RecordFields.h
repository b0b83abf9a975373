// The fields of a job's records that the statement shows, by number: field
// 1 is the record type. A holding's or a transaction's field n is stored in
// column c_col<n> of its statement table.
#pragma once

namespace orv {

// The customer record (type 1).
struct CustomerField {
    enum : int {
        Address = 5,
        Name = 7,
        FundAccount = 10,
        Agency = 11,
        Phone = 15,
        Email = 17,
    };
};

// A holding record (type 2).
struct HoldingField {
    enum : int {
        FundCode = 2,
        FundName = 3,
        DividendMethod = 5,
        Shares = 6,
        NetValue = 10, // the fund's net value per share at the period's end
        MarketValue = 12,
        Agency = 13,
    };
};

// A transaction record (type 3).
struct TransactionField {
    enum : int {
        Date = 2,
        Kind = 9,
        FundName = 11,
        Amount = 13,
        Shares = 14,
        Fee = 15,
        NetValue = 16,
        Agency = 17,
    };
};

} // namespace orv
