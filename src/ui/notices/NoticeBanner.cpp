/*
 * Lays out one notice as an icon, its text and its buttons, on a rounded box painted in the
 * notice's colour. The constructor builds the children once from the notice, and the number of
 * actions decides where the buttons go. tint() supplies the colour for both the icon and
 * paintEvent(), so the two agree. The alert centre is only handed on to the buttons.
 */
#include "NoticeBanner.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/notices/NoticeButtons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace corvallet {

QColor NoticeBanner::tint(const AppNotice& notice)
{
    return notice.isWarning ? Palette::orange() : Palette::accent();
}

NoticeBanner::NoticeBanner(const AppNotice& notice, AlertCenter& center, QWidget* parent)
    : QWidget(parent), m_notice(notice)
{
    setObjectName(QStringLiteral("noticeBanner"));
    // One element for assistive technologies (NoticeBannerStack gives it
    // its role), its children reachable inside it.
    setAccessibleName(notice.title);
    setAccessibleDescription(notice.message);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    row->setAlignment(Qt::AlignTop);

    auto* icon = new PlainLabel(this);
    icon->setPixmap(SymbolIcon::pixmap(notice.isWarning ? QStringLiteral("exclamationmark.triangle.fill")
                                                        : QStringLiteral("info.circle.fill"),
                                       14, tint(notice)));
    icon->setContentsMargins(0, 1, 0, 0);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* title = new PlainLabel(notice.title, this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
    text->addWidget(title);
    // An empty message gets no label at all, so the title is not followed by a blank line and its
    // spacing.
    if (!notice.message.isEmpty()) {
        auto* message = new PlainLabel(notice.message, this);
        message->setObjectName(QStringLiteral("message"));
        message->setFont(Typography::systemFont(11));
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The palette is changed on a copy and set back on this label, which leaves the title's
        // colour alone.
        QPalette palette = message->palette();
        palette.setColor(QPalette::WindowText, Palette::secondary());
        message->setPalette(palette);
        text->addWidget(message);
    }
    auto* buttons = new NoticeButtons(notice, center, true, this);
    // Up to two actions sit to the right of the text; from three on they go beneath it, so that
    // the text keeps the width. In both cases the text column takes the spare space.
    if (notice.actions.size() < 3) {
        row->addLayout(text, 1);
        row->addSpacing(8);
        row->addWidget(buttons, 0, Qt::AlignTop);
    } else {
        text->addSpacing(6);
        text->addWidget(buttons, 0, Qt::AlignLeft);
        row->addLayout(text, 1);
    }
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the border inside
    // the widget: at a width of 300 the path runs from 0.5 to 299.5 and the stroke covers 0 to
    // 300.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    const QColor colour = tint(m_notice);
    // The faint fill goes first, so the stronger border is drawn over its edge.
    painter.fillPath(shape, Palette::withOpacity(colour, 0.12));
    painter.setPen(QPen(Palette::withOpacity(colour, 0.35), 1));
    painter.drawPath(shape);
}

}  // namespace corvallet
