/*
 * Builds plain-text labels whose font and colour are set on the widget itself; the overload taking
 * a text style turns it into a font and hands over to the other.
 */
#include "ui/kit/StyledLabel.h"
#include "ui/kit/PlainLabel.h"

#include <QLabel>
#include <QPalette>

namespace corvallet {

QLabel* styledLabel(const QString& text, Typography::TextStyle style, const QColor& color, QWidget* parent,
                    Typography::Weight weight)
{
    return styledLabel(text, Typography::font(style, weight), color, parent);
}

QLabel* styledLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                    const QString& objectName)
{
    auto* label = new PlainLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    // Editing a copy of the label's palette leaves its other colour roles as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    if (!objectName.isEmpty())
        label->setObjectName(objectName);
    return label;
}

}  // namespace corvallet
