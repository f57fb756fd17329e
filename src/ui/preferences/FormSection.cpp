/*
 * Stacks a header row above a card and hands both out for callers to fill; rows go into the card's
 * own column through rows().
 */
#include "ui/preferences/FormSection.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceCard.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

FormSection::FormSection(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_header = new QHBoxLayout;
    m_header->setContentsMargins(4, 0, 4, 0);
    // With an empty title no label and no stretch are added, so titleLabel() stays null and the
    // header is empty for the caller's widgets.
    if (!title.isEmpty()) {
        m_title = PreferenceWidgets::label(title, Typography::font(Typography::TextStyle::Headline), Palette::primary(), this);
        m_header->addWidget(m_title);
        m_header->addStretch(1);
    }
    column->addLayout(m_header);
    m_card = new PreferenceCard(12, 10, this);
    column->addWidget(m_card);
}

QVBoxLayout* FormSection::rows() const
{
    return m_card->column();
}

}  // namespace corvallet
