#include "ui/kit/StyledLabel.h"

#include <QLabel>
#include <QPalette>

namespace corvallet {

QLabel* styledLabel(const QString& text, Typography::TextStyle style, const QColor& color, QWidget* parent,
                    Typography::Weight weight)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(Typography::font(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace corvallet
