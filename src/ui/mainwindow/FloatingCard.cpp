/*
 * Builds the layout the cards share: a column with a top row of symbol and texts, and a bottom row
 * that opens with the footer and a stretch. addCloseButton() and addButton() append to those rows,
 * so the order of calls is the order on screen. Both return the new button unconnected, leaving
 * the click to the caller. The widgets are children of the card, which deletes them with itself.
 */
#include "FloatingCard.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {
// Mutes a label through its own palette. It changes WindowText, the role a label draws its text
// with, and leaves the other roles as they were.
void floatingCardSecondary(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    widget->setPalette(palette);
}
}  // namespace

FloatingCard::FloatingCard(const QString& symbol, const QColor& tint, int spacing, QWidget* parent)
    : SurfaceWidget(Surface::card(), parent)
{
    setPadding(QMargins(18, 18, 18, 18));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(spacing);

    m_topRow = new QHBoxLayout;
    m_topRow->setSpacing(10);
    auto* icon = new PlainLabel(this);
    icon->setObjectName(QStringLiteral("cardSymbol"));
    icon->setPixmap(SymbolIcon::pixmap(symbol, SymbolIcon::boxSizeForPointSize(17), tint, devicePixelRatioF()));
    // Lowers the symbol by 2 pixels, since the row aligns it to the top edge and not to the
    // headline's line of text.
    icon->setContentsMargins(0, 2, 0, 0);
    m_topRow->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    m_headline = new PlainLabel(this);
    m_headline->setObjectName(QStringLiteral("cardHeadline"));
    m_headline->setFont(Typography::systemFont(14, Typography::Weight::Semibold));
    texts->addWidget(m_headline);
    m_body = new PlainLabel(this);
    m_body->setObjectName(QStringLiteral("cardBody"));
    // Shown literally, so characters such as < in a message are not read as markup.
    m_body->setTextFormat(Qt::PlainText);
    m_body->setWordWrap(true);
    m_body->setFont(Typography::systemFont(12));
    floatingCardSecondary(m_body);
    texts->addWidget(m_body);
    // The texts take the spare width, which gives the wrapping body its line length and keeps a
    // close button added later at the far end.
    m_topRow->addLayout(texts, 1);
    column->addLayout(m_topRow);

    m_bottomRow = new QHBoxLayout;
    m_footer = new PlainLabel(this);
    m_footer->setObjectName(QStringLiteral("cardFooter"));
    m_footer->setTextFormat(Qt::PlainText);
    floatingCardSecondary(m_footer);
    // An explicit hide outlasts the card being shown, so an unused footer takes no room.
    m_footer->hide();
    m_bottomRow->addWidget(m_footer);
    // Buttons are added after this stretch, which holds them at the trailing end whether or not
    // the footer is visible.
    m_bottomRow->addStretch(1);
    column->addLayout(m_bottomRow);
}

QToolButton* FloatingCard::addCloseButton()
{
    m_topRow->addSpacing(8);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoRaise(true);
    close->setFixedSize(22, 22);
    close->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), Palette::secondary()));
    close->setIconSize(QSize(11, 11));
    close->setToolTip(QStringLiteral("Dismiss"));
    close->setAccessibleName(QStringLiteral("Dismiss"));
    m_topRow->addWidget(close, 0, Qt::AlignTop);
    return close;
}

QPushButton* FloatingCard::addButton(const QString& title, bool prominent)
{
    auto* button = new QPushButton(plainButtonText(title), this);
    // The name is the title as passed in, not the form plainButtonText() returns, so a lookup by
    // name needs the raw title.
    button->setObjectName(title);
    button->setFont(Typography::systemFont(11));
    button->setAutoDefault(false);
    if (prominent) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, Palette::accent());
        palette.setColor(QPalette::ButtonText, Palette::white());
        button->setPalette(palette);
    }
    m_bottomRow->addWidget(button);
    return button;
}

}  // namespace corvallet
