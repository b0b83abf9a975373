#include "platform/system/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <string_view>

namespace orv {

QString Translations::LocaleName(const std::function<QString(const char*)>& variable)
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString value = variable(name).trimmed();
        if (name == std::string_view("LANGUAGE"))
            value = value.section(QLatin1Char(':'), 0, 0).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool Translations::IsChinese(const QString& localeName) { return localeName.startsWith(QLatin1String("zh")); }

bool Translations::Install()
{
    const QString name = LocaleName([](const char* variable) { return qEnvironmentVariable(variable); });
    if (!IsChinese(name))
        return false;
    // "zh_TW.UTF-8" -> zh_TW: Qt's dialogs in the locale's own script where Qt has it.
    const QLocale locale(name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0));
    if (qt_.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_);
    if (!own_.load(QStringLiteral(":/i18n/orvane_zh_CN.qm")))
        return false;
    QCoreApplication::installTranslator(&own_);
    return true;
}

} // namespace orv
