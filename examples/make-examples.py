#!/usr/bin/env python3
"""Writes the example statement jobs (GBK, CRLF line ends).

statement.job          prints (job line 1 is "0")
statement-preview.job  the same statement in the preview window (job line 1 is "1")

Every name, number and address here is made up.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def record(*fields):
    return ",".join('"%s"' % f for f in fields)


def customer():
    f = [""] * 18
    f[0] = "1"
    f[1] = "C0001"
    f[4] = "示例省示例市滨江新区望江东路1688号示例国际金融中心A座2301室"
    f[6] = "示例智慧城市科技发展研究院有限公司第一分公司"
    f[9] = "880012345678"
    f[10] = "示例基金销售股份有限公司"
    f[14] = "0571-88886666"
    f[16] = "finance.department@example-customer.com"
    return record(*f)


FUNDS = [
    ("000101", "示例成长精选混合型证券投资基金", "红利再投资"),
    ("000202", "示例稳健收益债券型证券投资基金A类", "现金分红"),
    ("000303", "示例货币市场基金", "红利再投资"),
    ("000404", "示例沪深300指数增强型证券投资基金", "现金分红"),
    ("000505", "示例全球配置QDII基金", "现金分红"),
]
AGENCIES = ["示例银行", "示例证券股份有限公司", "示例基金直销"]
TYPES = ["申购", "赎回", "分红", "转换转入", "基金转换转出确认", "定期定额申购"]


def holding(rng, code, name, dividend):
    shares = rng.randint(1000, 500000) / 100
    nav = rng.randint(8000, 35000) / 10000
    f = ["2", code, name, "", dividend, "%.2f" % shares, "", "", "", "%.4f" % nav, "",
         "%.2f" % (shares * nav), rng.choice(AGENCIES)]
    return record(*f)


def transaction(rng, day):
    code, name, _ = rng.choice(FUNDS)
    kind = rng.choice(TYPES)
    nav = rng.randint(8000, 35000) / 10000
    amount = rng.randint(10000, 5000000) / 100
    shares = amount / nav
    fee = amount * 0.0015 if kind in ("申购", "定期定额申购") else 0
    f = ["3", "2026-%02d-%02d" % (1 + day // 28, 1 + day % 28), "", "", "", "", "", code, kind, "", name, "",
         "%.2f" % amount, "%.2f" % shares, "%.2f" % fee, "%.4f" % nav, rng.choice(AGENCIES)]
    return record(*f)


def job(output):
    rng = random.Random(20260630)
    lines = ["1", output, "2026-01-01", "2026-06-30", customer()]
    lines += [holding(rng, *fund) for fund in FUNDS]
    lines += [transaction(rng, day) for day in range(0, 150, 5)]
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


def main():
    for name, output in (("statement.job", "0"), ("statement-preview.job", "1")):
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(job(output))


if __name__ == "__main__":
    main()
