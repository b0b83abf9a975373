#!/usr/bin/env python3
"""Writes a realistic statement job file for the benchmarks.

    gen_job.py [--holdings H] [--transactions T] [--seed S] [--kind K]
               [--output O] FILE

The file is GBK text with CRLF line ends: line 0 the job kind (default "1",
a statement), line 1 the output ("0": print), lines 2 and 3 the statement
period, then one customer record of 18 fields, H holding records and T
transaction records (holdings first, then the transactions in date order).
Every field sits between double quotes and fields are joined by commas, so
no value holds a comma: amounts are written without thousands separators.

The same arguments always give the same bytes. Fund names come from a fixed
set of made-up companies, themes and fund kinds; as with real fund names,
more than half of the transaction rows carry a name long enough (over 12
Chinese characters) to need two display lines in the fund-name cell, and
about one in twenty needs three (the third is not printed). Some transaction
types (such as "定期定额申购") need two lines in their cell.
"""

import argparse
import datetime
import random
import sys

COMPANIES = [
    "恒信", "弘远", "中融汇", "金鼎", "瑞丰", "长盛安", "泰和", "安源", "华智",
    "鑫元", "东方汇理", "博远", "同泽", "宏达", "润泽", "信达丰",
]
THEMES = [
    "货币", "稳健收益", "纯债", "增强回报", "中证500指数增强", "沪深300交易型开放式指数联接",
    "新兴产业", "消费升级", "医疗健康", "科技创新", "高端装备制造", "价值精选", "成长先锋",
    "红利优选", "核心优势", "中短债", "双债增强", "碳中和主题", "数字经济", "港股通精选",
    "先进制造三年持有期", "优质企业一年定期开放",
]
KINDS = {
    "货币": ["货币市场基金"],
    "稳健收益": ["债券型证券投资基金", "债券"],
    "纯债": ["债券型证券投资基金", "债券"],
    "增强回报": ["债券型证券投资基金", "债券"],
    "中短债": ["债券型证券投资基金", "债券"],
    "双债增强": ["债券型证券投资基金", "债券"],
}
EQUITY_KINDS = ["混合型证券投资基金", "混合", "股票型证券投资基金", "股票", "灵活配置混合型证券投资基金"]
SHARE_CLASSES = ["", "", "A", "C", "E"]

DIVIDEND_METHODS = ["红利再投资", "现金分红"]

# (type name, weight)
TRANSACTION_TYPES = [
    ("申购", 30), ("赎回", 18), ("分红", 10), ("红利再投资", 6), ("转换转入", 8), ("转换转出", 8),
    ("认购", 5), ("定期定额申购", 10), ("强制调增", 2), ("强制调减", 2), ("基金份额冻结", 1),
]

AGENCIES = [
    "恒信基金直销中心", "中原商业银行", "东海证券", "汇通理财网", "北方农村商业银行股份有限公司",
    "南粤银行", "弘远基金网上交易", "长江财富销售有限公司",
]

SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾"
GIVEN = "伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华建国志文博宇轩浩然"

PROVINCES = [
    ("北京市", "朝阳区", "建国路"), ("上海市", "浦东新区", "世纪大道"), ("广东省深圳市", "福田区", "深南大道"),
    ("浙江省杭州市", "西湖区", "文三路"), ("四川省成都市", "高新区", "天府大道"),
    ("湖北省武汉市", "洪山区", "珞喻路"),
]


def fund_name(rng):
    theme = rng.choice(THEMES)
    kind = rng.choice(KINDS.get(theme, EQUITY_KINDS))
    company = rng.choice(COMPANIES)
    if theme == "货币":
        kind = "货币市场基金" if rng.random() < 0.5 else ""
        return company + "货币" + (kind[2:] if kind else "") + rng.choice(["A", "B", ""])
    return company + theme + kind + rng.choice(SHARE_CLASSES)


def fund_code(rng):
    return "%06d" % rng.randrange(0, 1000000)


def money(rng, low, high):
    """An amount with two decimals and no thousands separator."""
    return "%.2f" % rng.uniform(low, high)


def person_name(rng):
    return rng.choice(SURNAMES) + "".join(rng.choice(GIVEN) for _ in range(rng.choice([1, 2, 2])))


def customer_record(rng):
    province, district, road = rng.choice(PROVINCES)
    fields = [""] * 18
    fields[0] = "1"
    fields[1] = "%010d" % rng.randrange(10 ** 9, 10 ** 10)  # customer number
    fields[2] = "0"                                         # identity document kind
    fields[3] = "11010519%02d%02d%02d%04d" % (rng.randrange(60, 99), rng.randrange(1, 13),
                                              rng.randrange(1, 29), rng.randrange(0, 10000))
    fields[4] = "%s%s%s%d号%s小区%d栋%d单元%d室" % (
        province, district, road, rng.randrange(1, 999), rng.choice(["阳光", "锦绣", "翠苑", "金色家园"]),
        rng.randrange(1, 40), rng.randrange(1, 6), rng.randrange(101, 3302))
    fields[5] = "%06d" % rng.randrange(100000, 999999)      # postcode
    fields[6] = person_name(rng)
    fields[7] = "0"                                         # customer kind
    fields[8] = "%012d" % rng.randrange(10 ** 11, 10 ** 12)  # trade account
    fields[9] = "%012d" % rng.randrange(10 ** 11, 10 ** 12)  # fund account
    fields[10] = rng.choice(AGENCIES)
    fields[11] = "1"
    fields[12] = ""
    fields[13] = "0"
    fields[14] = "1%02d%08d" % (rng.randrange(30, 90), rng.randrange(0, 10 ** 8))
    fields[15] = ""
    fields[16] = "user%d@example.com.cn" % rng.randrange(1000, 100000)
    fields[17] = ""
    return fields


def holding_record(rng, fund):
    code, name = fund
    shares = rng.uniform(100, 500000)
    nav = rng.uniform(0.8, 4.5) if "货币" not in name else 1.0
    fields = [""] * 15
    fields[0] = "2"
    fields[1] = code
    fields[2] = name
    fields[3] = rng.choice(["A", "C", ""])                 # share class
    fields[4] = rng.choice(DIVIDEND_METHODS)
    fields[5] = "%.2f" % shares
    fields[6] = "%.2f" % (shares * rng.uniform(0, 0.1))     # frozen shares
    fields[7] = "0.00"
    fields[8] = "20241231"
    fields[9] = "%.4f" % nav
    fields[10] = "%.2f" % rng.uniform(-5000, 20000)          # income
    fields[11] = "%.2f" % (shares * nav)
    fields[12] = rng.choice(AGENCIES)
    fields[13] = "156"                                      # currency
    fields[14] = ""
    return fields


def transaction_record(rng, fund, day):
    code, name = fund
    weights = [w for _, w in TRANSACTION_TYPES]
    kind = rng.choices([t for t, _ in TRANSACTION_TYPES], weights)[0]
    nav = rng.uniform(0.8, 4.5) if "货币" not in name else 1.0
    amount = rng.uniform(10, 200000)
    shares = amount / nav
    fee = 0.0 if kind in ("分红", "红利再投资", "强制调增", "强制调减", "基金份额冻结") else amount * 0.0015
    confirm = day + datetime.timedelta(days=rng.choice([1, 1, 2, 3]))
    fields = [""] * 20
    fields[0] = "3"
    fields[1] = day.strftime("%Y%m%d")                      # application date
    fields[2] = confirm.strftime("%Y%m%d")                  # confirmation date
    fields[3] = "%012d" % rng.randrange(10 ** 11, 10 ** 12)  # fund account
    fields[4] = "%020d" % rng.randrange(10 ** 19, 10 ** 20)  # request number
    fields[5] = code
    fields[6] = rng.choice(["A", "C", ""])
    fields[7] = "1%02d" % rng.randrange(20, 60)              # business code
    fields[8] = kind
    fields[9] = code
    fields[10] = name
    fields[11] = money(rng, 10, 200000)                     # applied amount
    fields[12] = "%.2f" % amount
    fields[13] = "%.2f" % shares
    fields[14] = "%.2f" % fee
    fields[15] = "%.4f" % nav
    fields[16] = rng.choice(AGENCIES)
    fields[17] = "0000"                                     # return code
    fields[18] = "成功"
    fields[19] = ""
    return fields


def record_line(fields):
    for f in fields:
        if "," in f or '"' in f:
            raise ValueError("a field holds the separator or the qualifier: %r" % f)
    return ",".join('"%s"' % f for f in fields)


def generate(holdings, transactions, seed, kind, output):
    rng = random.Random(seed)
    start = datetime.date(2024, 1, 1)
    end = datetime.date(2024, 12, 31)
    lines = [kind, output, start.strftime("%Y%m%d"), end.strftime("%Y%m%d")]
    lines.append(record_line(customer_record(rng)))

    funds = []
    names = set()
    while len(funds) < max(holdings, 8):
        name = fund_name(rng)
        if name not in names:
            names.add(name)
            funds.append((fund_code(rng), name))
    for i in range(holdings):
        lines.append(record_line(holding_record(rng, funds[i])))

    span = (end - start).days
    days = sorted(start + datetime.timedelta(days=rng.randrange(0, span + 1)) for _ in range(transactions))
    for day in days:
        lines.append(record_line(transaction_record(rng, rng.choice(funds), day)))

    return "".join(line + "\r\n" for line in lines).encode("gbk")


def main(argv):
    parser = argparse.ArgumentParser(description="Writes a statement job file (GBK, CRLF).")
    parser.add_argument("--holdings", type=int, default=5)
    parser.add_argument("--transactions", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--kind", default="1", help='job line 0 ("1": a statement)')
    parser.add_argument("--output", default="0", help='job line 1 ("1": preview, else print)')
    parser.add_argument("file")
    args = parser.parse_args(argv)
    if args.holdings < 0 or args.transactions < 0:
        parser.error("counts must not be negative")
    data = generate(args.holdings, args.transactions, args.seed, args.kind, args.output)
    with open(args.file, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
