/*
 * Lays out one command row and switches its copy button between two icons. The labels start empty:
 * the owner writes their texts through the accessors and connects the button's click itself, so
 * the row knows nothing about the command it shows.
 */
#include "ui/preferences/OSCCommandRow.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

OSCCommandRow::OSCCommandRow(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    const qreal body = Typography::pixelSize(Typography::TextStyle::Body);
    const qreal caption = Typography::pixelSize(Typography::TextStyle::Caption);
    m_line = PreferenceWidgets::label(QString(), Typography::monospacedFont(body), Palette::primary(), this);
    m_line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_line->setCursor(Qt::IBeamCursor);
    m_args = PreferenceWidgets::label(QString(), Typography::monospacedFont(caption), Palette::accentBlue(), this);
    line->addWidget(m_line, 0, Qt::AlignVCenter);
    line->addWidget(m_args, 0, Qt::AlignVCenter);
    line->addStretch(1);
    texts->addLayout(line);
    m_summary = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this);
    m_summary->setWordWrap(true);
    texts->addWidget(m_summary);
    row->addLayout(texts, 1);

    row->addSpacing(8);
    m_copy = new QToolButton(this);
    m_copy->setAutoRaise(true);
    // Tab can reach the button, but a click does not move the keyboard focus to it, so focus stays
    // where the user was typing.
    m_copy->setFocusPolicy(Qt::TabFocus);
    const int px = SymbolIcon::boxSizeForPointSize(12);
    m_copy->setIconSize(QSize(px, px));
    row->addWidget(m_copy, 0, Qt::AlignTop);
    // m_copied starts out true so that this call gets past the equality check in setCopied() and
    // installs the first icon. With a false start the button would have none.
    setCopied(false);
}

void OSCCommandRow::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    m_copy->setIcon(copied ? SymbolIcon::icon(QStringLiteral("checkmark"), Palette::green())
                           : SymbolIcon::icon(QStringLiteral("doc.on.doc"), Palette::accent()));
}

}  // namespace corvallet
