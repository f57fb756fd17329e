#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QVBoxLayout;
class QWidget;

namespace corvallet {

class Popover;

// Where a row of controls keeps what it cannot hold whole: its button (made
// by the row, hidden while nothing is away) opens on a click a panel holding
// the same live widgets one under another, so it stands on a screen as
// narrow as the row. The row decides what goes; this keeps the panel's
// column in the row's order, moving a widget only when its place changes (an
// open panel does not flicker as the row refits).
//
// A row item that keeps its own overflow (it gives way on its own, as the
// bottom bar's indicators do) is found by `of`; a row around it lets its
// other items leave before that one hands any of its own away.
class RowOverflow : public QObject {
public:
    // `button` stands in the row; the panel's content is named `panelName`;
    // `spacing` between the panel's widgets. A child of `parent`.
    RowOverflow(QWidget* button, const QString& panelName, int spacing, QObject* parent);

    QWidget* button() const { return m_button; }
    Popover* panel() const { return m_panel; }
    QWidget* panelContent() const { return m_content; }

    // Puts `widgets` in the panel in this order, each as hidden or shown as
    // its owner had it; what is already at its place stays where it is.
    void hold(const QList<QWidget*>& widgets);
    // Takes `widget` out of the panel (it keeps the panel as parent until
    // the row takes it).
    void release(QWidget* widget);
    bool holds(const QWidget* widget) const;
    // The button shows while something is away; the panel closes when
    // nothing is.
    void setOverflowing(bool overflowing);

    // The overflow `item` keeps of its own, if any.
    static RowOverflow* of(const QWidget* item);

private:
    QWidget* m_button;
    QWidget* m_content;
    QVBoxLayout* m_column;
    Popover* m_panel;
};

}  // namespace corvallet
