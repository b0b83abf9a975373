// Statement job files for end-to-end tests: one customer, a few holdings and
// any number of transactions, printed (job line 1 "0") or previewed ("1").
#pragma once

#include <string>
#include <vector>

#include "E2e.h"

namespace orv::e2e {

// The records after the customer record: three holdings and `transactions`
// transactions (one line each, CRLF). With `numberShares`, transaction i
// confirms "i.25" shares, so a row can be found in the printed text.
inline std::string HoldingAndTransactionRecords(int transactions, bool numberShares = false)
{
    std::string records;
    for (int i = 1; i <= 3; ++i) {
        records += HoldingLine({{HoldingField::FundCode, "00010" + std::to_string(i)},
                                {HoldingField::FundName, Gbk("示例货币基金")},
                                {HoldingField::Shares, std::to_string(1000 * i) + ".00"}}) +
                   "\r\n";
    }
    for (int i = 1; i <= transactions; ++i) {
        const int day = (i - 1) % 28 + 1;
        FieldValues transaction = {
            {TransactionField::Date, "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day)},
            {TransactionField::Kind, Gbk("申购")},
            {TransactionField::FundName, Gbk("示例成长精选混合型证券投资基金")}};
        if (numberShares)
            transaction.emplace_back(TransactionField::Shares, std::to_string(i) + ".25");
        records += TransactionLine(transaction) + "\r\n";
    }
    return records;
}

// `customer` is the customer's name (UTF-8); its text comes back from the
// printed PDF. Every 20 or so transactions add a page.
inline std::string StatementJobFor(const std::string& customer, int transactions, bool preview = false)
{
    std::string job =
        std::string("1\r\n") + (preview ? "1" : "0") + "\r\n20240101\r\n20241231\r\n" +
        CustomerLine({{CustomerField::Name, Gbk(customer.c_str())}, {CustomerField::FundAccount, "880012345678"}}) +
        "\r\n";
    job += HoldingAndTransactionRecords(transactions);
    return job;
}

// The failure report: exactly one line on stderr, "Orvane: " and the text.
inline ::testing::AssertionResult OnlyFailureLine(const std::string& err, const std::string& text)
{
    const auto lines = Lines(err);
    if (lines.size() != 1)
        return ::testing::AssertionFailure() << "stderr has " << lines.size() << " lines:\n" << err;
    if (lines[0] != "Orvane: " + text)
        return ::testing::AssertionFailure() << "stderr: " << lines[0] << "\nwanted: Orvane: " << text;
    return ::testing::AssertionSuccess();
}

} // namespace orv::e2e
