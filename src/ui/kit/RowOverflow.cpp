/*
 * Keeps one column of live widgets inside a popover hung on the row's button. The row calls hold
 * and release to change the column, and setOverflowing to match the button to it.
 */
#include "ui/kit/RowOverflow.h"

#include "ui/kit/Popover.h"

#include <QVBoxLayout>
#include <QWidget>

namespace corvallet {

RowOverflow::RowOverflow(QWidget* button, const QString& panelName, int spacing, QObject* parent)
    : QObject(parent), m_button(button)
{
    setObjectName(QStringLiteral("rowOverflow"));
    m_button->hide();
    m_content = new QWidget;
    m_content->setObjectName(panelName);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_panel = new Popover(m_button, m_content, Popover::Trigger::Click, m_button);
}

// With A, B, C in the column, holding B, A, C moves only B to index 0; A and C then match. Held
// widgets missing from the list are not removed.
void RowOverflow::hold(const QList<QWidget*>& widgets)
{
    for (int i = 0; i < widgets.size(); ++i) {
        QWidget* widget = widgets[i];
        if (m_column->indexOf(widget) == i)
            continue;
        // Read before the insert, because changing a widget's parent hides it.
        const bool hidden = widget->isHidden();
        m_column->removeWidget(widget);
        m_column->insertWidget(i, widget);
        if (!hidden)
            widget->show();
    }
}

void RowOverflow::release(QWidget* widget)
{
    m_column->removeWidget(widget);
}

bool RowOverflow::holds(const QWidget* widget) const
{
    return widget && m_column->indexOf(const_cast<QWidget*>(widget)) >= 0;
}

void RowOverflow::setOverflowing(bool overflowing)
{
    if (!overflowing && m_panel->isOpen())
        m_panel->close();
    m_button->setVisible(overflowing);
}

RowOverflow* RowOverflow::of(const QWidget* item)
{
    // This class has no meta-object of its own, so the name identifies it.
    return item ? item->findChild<RowOverflow*>(QStringLiteral("rowOverflow"), Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace corvallet
