// What the windows tell a screen reader (through Qt's accessibility bridge,
// AT-SPI on Linux): the preview's toolbar commands as buttons that are
// reached with Tab and carry their keys, the text of a page in reading order
// for the page area, and a print's pages on the progress window's bar.
#pragma once

#include <QList>
#include <QString>

#include "platform/engine/Plan.h"

class QProgressBar;
class QToolBar;
class QWidget;

namespace orv {

// Has each button `bar` makes for a command tell the command's keys as its
// key bindings. Call before the commands are added: Qt keeps the first
// interface it made for an object.
void MarkCommandBar(QToolBar* bar);

// Puts every command of `bar` in the Tab chain after `first` (the fields, in
// that order). The window's look and keys stay as they were: a button shows
// a focus frame only when Tab brings the focus to it.
void MakeCommandsReachable(QToolBar* bar, const QList<QWidget*>& first);

// Has `bar` tell a screen reader the pages of a print as its value (pages
// done of pages known, as given to ShowPages) while it shows a busy
// indicator: a print does not know its page count before its last page, and
// a bar nearly full from the first page on would look done. Call on a new bar.
void MarkPagesBar(QProgressBar* bar);
void ShowPages(QProgressBar* bar, int done, int known);

// The words of a page line by line, top to bottom and left to right: texts
// on one baseline form a line, separated by spaces.
QString PageText(const Page& page);

} // namespace orv
