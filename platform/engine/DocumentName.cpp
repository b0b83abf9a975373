#include "platform/engine/DocumentName.h"

namespace orv {

namespace {

const QString kSuffix = QStringLiteral(".pdf");

// Octets of `c` in UTF-8; a surrogate pair's two halves count four together.
qsizetype Utf8Bytes(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return 1;
    if (u < 0x800)
        return 2;
    if (QChar::isSurrogate(u))
        return 2;
    return 3;
}

} // namespace

QString CutToUtf8(const QString& text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        // A pair of surrogates is one character: it goes whole or not at all.
        const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        qsizetype size = 0;
        for (qsizetype i = at; i < at + length; ++i)
            size += Utf8Bytes(text.at(i));
        if (used + size > bytes)
            break;
        used += size;
        at += length;
    }
    return text.left(at);
}

QString DocumentName(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    QString name = kept.join(QLatin1Char('_'));
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || c == QChar(0x7F) || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    // A file system refuses a longer name ("File name too long") and IPP a
    // longer job name; the end of the period goes first.
    name = CutToUtf8(name, kNameBytes - kSuffix.size());
    // A name of dots only would mean a folder.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("statement");
    return name;
}

QString SafeFileName(const QStringList& parts) { return DocumentName(parts) + kSuffix; }

} // namespace orv
