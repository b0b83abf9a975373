#include "platform/engine/PictureTexts.h"

#include <QStringDecoder>
#include <optional>

#include "platform/data/Errors.h"
#include "platform/engine/FolderFile.h"

namespace orv {

namespace {

// The built-in pictures' words: what each shows, as a reader would say it.
// The section icons are decoration beside the headings that name them.
struct BuiltInText {
    const char* picture;
    const char* words;
};
constexpr BuiltInText kBuiltInTexts[] = {
    {"banner", "基金对账单 Fund Account Statement 客户服务热线：400-000-0000 www.example.com"},
    {"logo", "示例基金服务 Example Fund Services www.example.com"},
    {"notice-important",
     "重要提示 1. 本对账单仅供参考，如有疑问请致电客户服务热线。 2. 请妥善保管您的账户信息，切勿泄露给他人。"},
    {"notice-risk", "风险提示 基金投资有风险，过往业绩不代表未来表现。投资者在投资前应认真阅读基金合同和招募说明书，"
                    "根据自身风险承受能力选择合适的产品。 本对账单所列份额及市值以登记机构确认结果为准。"},
};

[[noreturn]] void Fail(const QString& path, const QString& why)
{
    throw PictureError(QStringLiteral("Cannot use picture text %1: %2").arg(path, why).toStdString());
}

QString BuiltIn(const QString& name)
{
    for (const BuiltInText& text : kBuiltInTexts) {
        if (name == QLatin1String(text.picture))
            return QString::fromUtf8(text.words);
    }
    return {};
}

} // namespace

QString PictureText(const QString& name, const QString& folder)
{
    if (folder.isEmpty())
        return BuiltIn(name);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".txt");
    const std::optional<QByteArray> bytes = ReadFolderFile(
        path, kMaxPictureTextBytes, QStringLiteral("larger than %1 KiB").arg(kMaxPictureTextBytes / 1024), Fail);
    if (!bytes)
        return BuiltIn(name);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError())
        Fail(path, QStringLiteral("not UTF-8 text"));
    // A byte order mark is no word; line breaks in a long text are blanks.
    QString words = text.simplified();
    if (words.startsWith(QChar(0xFEFF)))
        words = words.mid(1).simplified();
    return words;
}

} // namespace orv
