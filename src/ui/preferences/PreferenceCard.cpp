#include "ui/preferences/PreferenceCard.h"

#include "ui/kit/Palette.h"

#include <QVBoxLayout>

namespace corvallet {

Surface::Style PreferenceCard::cardStyle()
{
    Surface::Style style;
    style.material = Surface::Material::None;
    style.fill = Palette::withOpacity(Palette::white(), 0.04);
    style.cornerRadius = 8;
    return style;
}

PreferenceCard::PreferenceCard(int padding, int spacing, QWidget* parent) : SurfaceWidget(cardStyle(), parent)
{
    setPadding(QMargins(padding, padding, padding, padding));
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);
}

void PreferenceCard::setOutline(const QColor& color)
{
    Surface::Style style = surfaceStyle();
    if (color.isValid())
        style.stroke = color;
    else
        style.stroke.reset();
    style.strokeWidth = 1;
    if (style == surfaceStyle())
        return;
    setSurfaceStyle(style);
}

}  // namespace corvallet
