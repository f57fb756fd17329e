/*
 * Builds an orange notice card once, for a kind fixed at construction, and afterwards changes only
 * its detail text and its visibility. The constructor takes the object name, symbol and title from
 * the kind and leaves the banner hidden. From then on setNotice() is the one entry point: it
 * composes the detail line through detail() and shows or hides the widget in the same call, so
 * text and visibility change together.
 */
#include "ui/playback/PlaybackRestoredBanner.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

PlaybackRestoredBanner::PlaybackRestoredBanner(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    setObjectName(kind == Kind::backup ? QStringLiteral("backupRestoredBanner") : QStringLiteral("sidecarRestoredBanner"));
    // 12 points at both sides and 10 above, outside the card.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 0);
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("restoredCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    const QColor orange = Palette::orange();
    // The id selector keeps the fill and border on the card alone, and the label rule keeps the
    // texts from painting a box over it. Both card colours come from the same orange, at 12% for
    // the fill and 35% for the border.
    card->setStyleSheet(QStringLiteral("#restoredCard { background: %1; border: 1px solid %2; border-radius: 6px; }"
                                       " QLabel { background: transparent; border: none; }")
                            .arg(Palette::cssRgba(Palette::withOpacity(orange, 0.12)),
                                 Palette::cssRgba(Palette::withOpacity(orange, 0.35))));
    outer->addWidget(card);

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(8);
    m_icon = new PlainLabel;
    m_icon->setObjectName(QStringLiteral("restoredIcon"));
    const QString symbol =
        kind == Kind::backup ? QStringLiteral("arrow.counterclockwise.circle.fill") : QStringLiteral("bandage.fill");
    m_icon->setPixmap(SymbolIcon::pixmap(symbol, 16, orange, devicePixelRatioF()));
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = new PlainLabel(title(kind));
    m_title->setObjectName(QStringLiteral("restoredTitle"));
    m_title->setFont(Typography::systemFont(11, Typography::Weight::Semibold));
    m_detail = new PlainLabel;
    m_detail->setObjectName(QStringLiteral("restoredDetail"));
    m_detail->setWordWrap(true);
    m_detail->setFont(Typography::systemFont(10));
    QPalette secondary = m_detail->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary());
    m_detail->setPalette(secondary);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    // An explicit hide() also keeps Qt from showing the banner along with its parent, so it stays
    // away until setNotice() gets a text.
    hide();
}

QString PlaybackRestoredBanner::title(Kind kind)
{
    return kind == Kind::backup ? QStringLiteral("Cues restored from a backup") : QStringLiteral("Cues restored from a sidecar");
}

QString PlaybackRestoredBanner::detail(Kind kind, const QString& text)
{
    // The text has to come without a closing full stop, since one is added here: "12 cues" becomes
    // "12 cues. The recording had none. Saving writes them back into it."
    if (kind == Kind::backup)
        return text + QStringLiteral(". The recording had none. Saving writes them back into it.");
    return text;
}

void PlaybackRestoredBanner::setNotice(const std::optional<QString>& text)
{
    // Whether the optional is set decides, not whether its string is empty: an empty but set
    // sidecar notice still shows the card with its title.
    m_detail->setText(text ? detail(m_kind, *text) : QString());
    setVisible(text.has_value());
}

}  // namespace corvallet
