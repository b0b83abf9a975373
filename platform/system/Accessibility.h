// What the windows tell a screen reader (through Qt's accessibility bridge,
// AT-SPI on Linux): the preview's toolbar commands as buttons that are
// reached with Tab and carry their keys, and the text of a page in reading
// order for the page area.
#pragma once

#include <QList>
#include <QString>

#include "platform/engine/Plan.h"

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

// The words of a page line by line, top to bottom and left to right: texts
// on one baseline form a line, separated by spaces.
QString PageText(const Page& page);

} // namespace orv
