#include "ui/showbible/ContentUnavailableViewCompat.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvallet {

ContentUnavailableViewCompat::ContentUnavailableViewCompat(const QString& title, const QString& systemImage,
                                                           const QString& description, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addStretch(1);
    auto* icon = new PlainLabel(this);
    const int size = SymbolIcon::boxSizeForPointSize(40);
    icon->setPixmap(SymbolIcon::pixmap(systemImage, size, Palette::tertiary(), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    m_title = new PlainLabel(title, this);
    m_title->setFont(Typography::font(Typography::TextStyle::Headline));
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_description = new PlainLabel(description, this);
    m_description->setFont(Typography::font(Typography::TextStyle::Subheadline));
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setMaximumWidth(320);
    QPalette palette = m_description->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    m_description->setPalette(palette);
    // Centred by the space either side, not by an alignment: an aligned item
    // gets the height of its text at the column's width, not at its own
    // narrower one, and loses its last lines.
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    line->addWidget(m_description);
    line->addStretch(1);
    layout->addLayout(line);
    layout->addStretch(1);
}

}  // namespace corvallet
