// The language of the program's windows: Chinese for a Chinese locale
// (LANGUAGE, LC_ALL, LC_MESSAGES or LANG, the first that is set, starting with
// "zh"), English otherwise. Our own texts come from the translation compiled
// into the program, Qt's dialogs from Qt's own translations.
#pragma once

#include <QString>
#include <QTranslator>
#include <functional>

namespace orv {

class Translations {
public:
    // The locale name that decides the language: the first of LANGUAGE (its
    // first entry), LC_ALL, LC_MESSAGES and LANG that `variable` gives as non-empty.
    static QString LocaleName(const std::function<QString(const char*)>& variable);
    static bool IsChinese(const QString& localeName);

    // Installs the translators for the process's locale; call once the
    // application object exists. Returns true when Chinese was chosen and our
    // own translation was found.
    bool Install();

private:
    QTranslator own_;
    QTranslator qt_;
};

} // namespace orv
