#include "platform/system/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <vector>

namespace orv {

namespace {

const char kCommandProperty[] = "orvaneCommand";
const char kPagesDone[] = "orvanePagesDone";
const char kPagesKnown[] = "orvanePagesKnown";

// Qt's own interface for a tool button names it and presses it, but tells no
// keys: a toolbar button has no shortcut of its own (giving it one would make
// every key ambiguous with its action's). This one tells its action's keys.
class CommandButton : public QAccessibleWidget {
public:
    explicit CommandButton(QToolButton* button) : QAccessibleWidget(button, QAccessible::PushButton) {}

    QString text(QAccessible::Text t) const override
    {
        const QAction* action = Button()->defaultAction();
        if (!action)
            return QAccessibleWidget::text(t);
        switch (t) {
        case QAccessible::Name:
            return action->text();
        case QAccessible::Description:
            return action->toolTip();
        case QAccessible::Accelerator:
            return Keys().value(0);
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = Button()->isDown();
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& name) override
    {
        if (name == pressAction()) {
            if (Button()->isEnabled())
                Button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        return name == pressAction() ? Keys() : QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    QToolButton* Button() const { return static_cast<QToolButton*>(widget()); }
    QStringList Keys() const
    {
        QStringList keys;
        if (const QAction* action = Button()->defaultAction())
            for (const QKeySequence& key : action->shortcuts())
                keys << key.toString(QKeySequence::NativeText);
        return keys;
    }
};

// The buttons a toolbar of commands makes for its actions (not its extension
// button, a class of its own).
QAccessibleInterface* CommandButtons(const QString& className, QObject* object)
{
    if (className != QLatin1String("QToolButton") || qstrcmp(object->metaObject()->className(), "QToolButton") != 0 ||
        !object->parent() || !object->parent()->property(kCommandProperty).toBool())
        return nullptr;
    return new CommandButton(static_cast<QToolButton*>(object));
}

// A bar that shows a busy indicator but tells the pages of a print.
class PagesBar : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit PagesBar(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QStringLiteral("%1 / %2").arg(currentValue().toInt()).arg(maximumValue().toInt());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return widget()->property(kPagesDone).toInt(); }
    void setCurrentValue(const QVariant&) override {} // only the print moves it
    QVariant maximumValue() const override { return widget()->property(kPagesKnown).toInt(); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* PagesBars(const QString& className, QObject* object)
{
    if (className != QLatin1String("QProgressBar") || !object->property(kPagesKnown).isValid())
        return nullptr;
    return new PagesBar(static_cast<QProgressBar*>(object));
}

void InstallFactories()
{
    static const bool installed = [] {
        QAccessible::installFactory(CommandButtons);
        QAccessible::installFactory(PagesBars);
        return true;
    }();
    (void)installed;
}

} // namespace

void MarkCommandBar(QToolBar* bar)
{
    InstallFactories();
    bar->setProperty(kCommandProperty, true);
}

void MarkPagesBar(QProgressBar* bar)
{
    InstallFactories();
    bar->setProperty(kPagesDone, 0);
    bar->setProperty(kPagesKnown, 0);
}

void ShowPages(QProgressBar* bar, int done, int known)
{
    bar->setProperty(kPagesDone, done);
    bar->setProperty(kPagesKnown, known);
    QAccessibleValueChangeEvent event(bar, done);
    QAccessible::updateAccessibility(&event);
}

void MakeCommandsReachable(QToolBar* bar, const QList<QWidget*>& first)
{
    QList<QWidget*> chain = first;
    const QList<QAction*> actions = bar->actions();
    for (QAction* action : actions) {
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action));
        if (!button || action->isSeparator())
            continue;
        button->setFocusPolicy(Qt::TabFocus);
        chain << button;
    }
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

QString PageText(const Page& page)
{
    std::vector<const Primitive*> texts;
    for (const Primitive& p : page.prims)
        if (p.kind == Primitive::Text && !p.text.trimmed().isEmpty())
            texts.push_back(&p);
    // Baselines within a tenth of a pixel are one line.
    const auto line = [](const Primitive* p) { return std::lround(p->rect.y() * 10); };
    std::stable_sort(texts.begin(), texts.end(), [&](const Primitive* a, const Primitive* b) {
        return line(a) != line(b) ? line(a) < line(b) : a->rect.x() < b->rect.x();
    });
    QString text;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            text += line(texts[i]) == line(texts[i - 1]) ? QLatin1Char(' ') : QLatin1Char('\n');
        text += texts[i]->text.trimmed();
    }
    return text;
}

} // namespace orv
