/*
 * Builds the card frame and the pieces that source cards share, stacking everything in one column.
 * A subclass adds the title row first and the details after it, since both are appended to the
 * column in the order of the calls.
 */
#include "ui/preferences/PreferenceCard.h"

#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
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

ToggleSwitch* PreferenceCard::addTitleWithSwitch(const QString& title, const QString& symbol, const QColor& color)
{
    auto* header = new QHBoxLayout;
    header->addWidget(PreferenceWidgets::title(title, symbol, color));
    header->addStretch(1);
    auto* toggle = new ToggleSwitch(this);
    toggle->setAccessibleName(title);
    header->addWidget(toggle);
    m_column->addLayout(header);
    return toggle;
}

// The divider is the first row inside the widget, so hiding the widget takes the line away along
// with the rows.
PreferenceCard::Details PreferenceCard::addDetails()
{
    Details details;
    details.widget = new QWidget(this);
    details.rows = new QVBoxLayout(details.widget);
    details.rows->setContentsMargins(0, 0, 0, 0);
    details.rows->setSpacing(10);
    details.rows->addWidget(new CardDivider(0.3));
    m_column->addWidget(details.widget);
    return details;
}

void PreferenceCard::setOutline(const QColor& color)
{
    // Starts from the current style, so the fill and corner radius survive. An outline equal to
    // the present one ends at the comparison below without setting the style again.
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
