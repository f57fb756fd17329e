/*
 * Colours the launcher-type windows in two steps: a window sets the palette on itself, and its
 * labels name only a role, looked up in the palette they inherit.
 */
#include "ui/launcher/DarkScheme.h"

#include "ui/kit/PlainLabel.h"

namespace corvallet {

QPalette darkScheme(const QColor& background)
{
    QPalette palette;
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, 230));
    palette.setColor(QPalette::Text, QColor(255, 255, 255, 230));
    palette.setColor(QPalette::ButtonText, QColor(255, 255, 255, 230));
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 140));  // secondary
    palette.setColor(QPalette::Mid, QColor(255, 255, 255, 90));               // tertiary
    // Must follow the ButtonText line above, which sets every colour group and would overwrite
    // this one: alpha 230 becomes 90 when disabled.
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 90));
    return palette;
}

QLabel* schemeLabel(const QString& text, qreal size, QPalette::ColorRole role, QWidget* parent,
                    Typography::Weight weight)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(Typography::systemFont(size, weight));
    // Keeps a role, not a colour, so changing the label's palette recolours it, as
    // LauncherRecentRow::restyle does on selection.
    label->setForegroundRole(role);
    return label;
}

}  // namespace corvallet
