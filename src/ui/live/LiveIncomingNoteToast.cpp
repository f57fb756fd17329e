/*
 * Shows one note at a time as a hand-painted card with a badge, a headline and shortened text.
 * setToast stores the note, fills the labels and resizes the widget; resizeEvent then puts the
 * close button back on the corner, and paintEvent draws shadow, card and outline around cardRect.
 * The close button just emits closeRequested, so hiding the toast is up to the receiver.
 */
#include "ui/live/LiveIncomingNoteToast.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Room around the card for its shadow and the close button reaching out.
constexpr int kNoteToastMargin = 12;
// Used both as the labels' maximum width and as the width the note is broken at; the two have to
// agree, or lines measured as fitting would be cut off.
constexpr int kNoteTextWidth = 340;

}  // namespace

LiveIncomingNoteToast::LiveIncomingNoteToast(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(this);
    // The layout counts from the widget's edge, so the padding inside the card is 18 at the sides
    // and 14 above and below.
    row->setContentsMargins(kNoteToastMargin + 18, kNoteToastMargin + 14, kNoteToastMargin + 18, kNoteToastMargin + 14);
    row->setSpacing(14);
    m_badge = new PlainLabel(this);
    m_badge->setFixedSize(40, 40);
    m_badge->setAlignment(Qt::AlignCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_headline = new PlainLabel(this);
    m_headline->setFont(Typography::systemFont(13, Typography::Weight::Semibold));
    m_headline->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 150); background: transparent;"));
    m_text = new PlainLabel(this);
    m_text->setFont(Typography::systemFont(16, Typography::Weight::Semibold));
    m_text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_text->setMaximumWidth(kNoteTextWidth);
    m_headline->setMaximumWidth(kNoteTextWidth);
    texts->addWidget(m_headline);
    texts->addWidget(m_text);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);
    row->addLayout(texts);

    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), QColor(200, 200, 205)));
    m_close->setIconSize(QSize(17, 17));
    m_close->setFixedSize(21, 21);
    m_close->setToolTip(QStringLiteral("Dismiss"));
    m_close->setAccessibleName(QStringLiteral("Dismiss"));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 10px; background: rgb(30, 30, 32); }"));
    connect(m_close, &QToolButton::clicked, this, &LiveIncomingNoteToast::closeRequested);
}

QString LiveIncomingNoteToast::headline() const
{
    return QStringLiteral("New note from ") + m_toast.author;
}

QString LiveIncomingNoteToast::shownText() const
{
    return m_text->text();
}

QString LiveIncomingNoteToast::elidedToLines(const QString& text, const QFont& font, int width, int lines)
{
    QString flat = text;
    // QTextLayout breaks at a line separator but not at a newline character. One character
    // replaces one, so the positions of the lines still index the flat text.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QStringList shown;
    while (shown.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        QString piece = flat.mid(line.textStart(), line.textLength());
        // For "A", "B" and "C" on separate lines and a limit of 2, the second line becomes "B C":
        // simplified() turns the remaining breaks into spaces, and the ellipsis appears if that
        // text is wider than the width.
        if (shown.size() == lines - 1 && end < flat.size()) {
            // The last line shown takes the rest, cut at its end.
            piece = QFontMetrics(font).elidedText(flat.mid(line.textStart()).simplified(), Qt::ElideRight, width);
        }
        shown.append(piece.trimmed());
    }
    layout.endLayout();
    return shown.join(QLatin1Char('\n'));
}

void LiveIncomingNoteToast::setToast(const IncomingNoteToast& toast, const QColor& departmentColour)
{
    // Stored before the labels are filled, because headline() reads the author from it.
    m_toast = toast;
    m_colour = departmentColour;
    QColor tint = departmentColour;
    m_badge->setPixmap(SymbolIcon::pixmap(symbolName(toast.category), 20, tint, devicePixelRatioF()));
    // Lowered after the symbol is drawn, so the symbol keeps the full colour on a tile of 16 %
    // opacity.
    tint.setAlphaF(0.16);
    m_badge->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, %4); border-radius: 10px;")
                               .arg(tint.red())
                               .arg(tint.green())
                               .arg(tint.blue())
                               .arg(QString::number(tint.alphaF(), 'f', 2)));
    m_headline->setText(headline());
    m_text->setText(elidedToLines(toast.text, m_text->font(), kNoteTextWidth, 2));
    // A changed size leads to resizeEvent, which moves the close button; the update covers a new
    // outline colour at an unchanged size.
    adjustSize();
    update();
}

QRect LiveIncomingNoteToast::cardRect() const
{
    return rect().adjusted(kNoteToastMargin, kNoteToastMargin, -kNoteToastMargin, -kNoteToastMargin);
}

void LiveIncomingNoteToast::resizeEvent(QResizeEvent*)
{
    // In a 300-wide widget the card covers x 12 to 287 and the 21-wide button 275 to 295, starting
    // at y 4, so it stays within the margin and is not clipped.
    const QRect card = cardRect();
    // Over the top-right corner, moved 8 right and 8 up.
    m_close->move(card.right() + 1 - m_close->width() + 8, card.top() - 8);
    m_close->raise();
}

void LiveIncomingNoteToast::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One pixel in, so the two-wide outline, centred on the path, stays within cardRect.
    const QRectF card = QRectF(cardRect()).adjusted(1, 1, -1, -1);
    // A soft shadow: rings fading outwards.
    for (int i = kNoteToastMargin; i > 0; --i) {
        QPainterPath ring;
        ring.addRoundedRect(card.adjusted(-i, -i, i, i), 14 + i, 14 + i);
        // The alpha is 7 * (13 - i) / 6, from 1 at i = 12 to 14 at i = 1. These are filled shapes,
        // not hollow rings, so they add up and darken towards the card.
        p.fillPath(ring, QColor(0, 0, 0, static_cast<int>(84.0 / kNoteToastMargin * (kNoteToastMargin - i + 1) / 6)));
    }
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    p.fillPath(path, QColor(44, 44, 48, 240));
    p.setPen(QPen(m_colour, 2));
    p.drawPath(path);
}

}  // namespace corvallet
