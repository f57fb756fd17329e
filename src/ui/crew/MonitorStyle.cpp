/*
 * Builds and colours the monitor's labels. A label gets its font and colour first, and a capsule
 * may then be put behind it, since the capsule's corners are worked out from the size the label
 * asks for.
 */
#include "ui/crew/MonitorStyle.h"

#include "ui/kit/PlainLabel.h"

#include <QLabel>

namespace corvallet::monitor {

QLabel* label(QWidget* parent, const QFont& font, const QColor& colour, const QString& text)
{
    auto* made = new PlainLabel(text, parent);
    made->setFont(font);
    setColour(made, colour);
    return made;
}

void setColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

void setCapsule(QLabel* label, const QColor& fill, int h, int v, int radius)
{
    // A negative radius gives fully round ends: a hint 16 high with `v` 2 makes 20, so 10.
    const int r = radius >= 0 ? radius : (label->sizeHint().height() + 2 * v) / 2;
    label->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(%1,%2,%3,%4); border-radius: %5px; padding: %6px %7px; }")
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alpha())
                             .arg(r)
                             .arg(v)
                             .arg(h));
}

}  // namespace corvallet::monitor
