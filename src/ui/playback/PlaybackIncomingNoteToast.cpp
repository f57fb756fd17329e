/*
 * Creates its labels once and then, for each new queue, restyles them after the newest note. The
 * department's colour goes to the border, the icon with its tinted background, and the arrow. The
 * badge and the close button sit in no layout and are placed by hand, the first in setToasts() and
 * the second in resizeEvent(). The text getters read the labels back, so no copy of the texts is
 * kept.
 */
#include "ui/playback/PlaybackIncomingNoteToast.h"
#include "ui/kit/PlainLabel.h"

#include "playback/PlaybackScreenRules.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notes/DepartmentColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

PlaybackIncomingNoteToast::PlaybackIncomingNoteToast(QWidget* parent) : SurfaceWidget(Surface::card(), parent)
{
    setObjectName(QStringLiteral("playbackIncomingNoteToast"));
    setCursor(Qt::PointingHandCursor);
    setPadding(QMargins(14, 10, 14, 10));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(11);
    m_icon = new PlainLabel;
    m_icon->setFixedSize(28, 28);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);
    // A child of the icon label, so it moves along with the icon.
    m_badge = new PlainLabel(m_icon);
    m_badge->setObjectName(QStringLiteral("incomingNoteCount"));
    m_badge->setFont(Typography::monospacedFont(9, Typography::Weight::Bold));
    m_badge->setAlignment(Qt::AlignCenter);
    // The badge needs its own style sheet: setToasts() puts a QLabel rule on its parent, which
    // would apply to the badge as well, and a widget's own sheet outranks an inherited one.
    m_badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgb(255,59,48); border-radius: 8px; "
                                          "border: 1.5px solid rgb(30,30,30); padding: 0 4px; }"));
    m_badge->setMinimumSize(16, 16);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_headline = new PlainLabel;
    m_headline->setFont(Typography::systemFont(12.5, Typography::Weight::Semibold));
    m_detail = new PlainLabel;
    m_detail->setFont(Typography::systemFont(10.5, Typography::Weight::Medium));
    QPalette secondary = m_detail->palette();
    secondary.setColor(QPalette::WindowText, Palette::secondary());
    m_detail->setPalette(secondary);
    texts->addWidget(m_headline);
    texts->addWidget(m_detail);
    row->addLayout(texts);
    m_arrow = new PlainLabel;
    row->addWidget(m_arrow);
    // Left out of the row, so it takes no width from the texts.
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("dismissIncomingNote"));
    m_close->setAutoRaise(true);
    m_close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Palette::secondary()));
    m_close->setToolTip(QStringLiteral("Dismiss"));
    connect(m_close, &QToolButton::clicked, this, &PlaybackIncomingNoteToast::closeRequested);
}

void PlaybackIncomingNoteToast::setToasts(const QList<IncomingNoteToast>& toasts, const QMap<QString, QString>& colours,
                                          const QMap<QString, QString>& icons)
{
    // last() needs a list that is not empty. An empty queue leaves the previous note's texts in
    // place and does not hide the toast.
    if (toasts.isEmpty())
        return;
    const IncomingNoteToast& latest = toasts.last();
    const int waiting = int(toasts.size());
    const QColor colour = resolvedColor(latest.category, colours);
    // The take's own icon for the department when it names one, else the default.
    const QString chosen = icons.value(rawValue(latest.category)).trimmed();
    // The name was trimmed, so one made of blanks counts as no choice and gives the default
    // symbol.
    const QString symbol = chosen.isEmpty() ? symbolName(latest.category) : chosen;
    Surface::Style style = Surface::card();
    style.cornerRadius = 12;
    style.stroke = colour;
    style.strokeWidth = 2;
    style.shadow = Surface::Shadow{QColor(0, 0, 0, 84), 10, QPointF(0, 0)};
    setSurfaceStyle(style);
    m_icon->setPixmap(SymbolIcon::pixmap(symbol, SymbolIcon::boxSizeForPointSize(15), colour));
    m_icon->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,0.16); border-radius: 8px; }")
                              .arg(colour.red())
                              .arg(colour.green())
                              .arg(colour.blue()));
    // A single note shows no badge, though its text is still set to "1".
    m_badge->setVisible(waiting >= 2);
    m_badge->setText(QString::number(waiting));
    // The size must follow the new text before the move, because the position is worked out from
    // the badge's width.
    m_badge->adjustSize();
    m_badge->move(m_icon->width() - m_badge->width() + 8, -8 + 8);
    m_headline->setText(QStringLiteral("New note from ") + latest.author);
    // One note shows the time it jumps to; with three waiting the line reads "3 unread · tap to
    // jump to the latest".
    m_detail->setText(waiting < 2 ? QStringLiteral("Tap to jump to ") + PlaybackScreenRules::formatElapsedTime(latest.videoTimestamp)
                                  : QStringLiteral("%1 unread · tap to jump to the latest").arg(waiting));
    m_arrow->setPixmap(SymbolIcon::pixmap(QStringLiteral("arrow.uturn.right.circle.fill"),
                                          SymbolIcon::boxSizeForPointSize(16), colour));
    // The new texts may need another width. When the size changes, resizeEvent() moves the close
    // button to the new corner.
    adjustSize();
}

QString PlaybackIncomingNoteToast::headline() const
{
    return m_headline->text();
}

QString PlaybackIncomingNoteToast::detail() const
{
    return m_detail->text();
}

QString PlaybackIncomingNoteToast::badgeText() const
{
    // Asks whether the badge would show within the toast, so the answer also holds while the toast
    // itself is hidden. isVisible() would be false then.
    return m_badge->isVisibleTo(this) ? m_badge->text() : QString();
}

void PlaybackIncomingNoteToast::resizeEvent(QResizeEvent* event)
{
    SurfaceWidget::resizeEvent(event);
    m_close->adjustSize();
    // Pins the button to the top right corner; raising it keeps the labels from covering it.
    m_close->move(width() - m_close->width(), 0);
    m_close->raise();
}

}  // namespace corvallet
