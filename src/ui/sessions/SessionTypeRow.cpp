/*
 * Draws one selectable row and reports clicks on it without changing its own selection. The owner
 * answers a click through setSelected() and passes the file name through setInfo(); both store the
 * value and call refresh(), which repaints from the stored state. The file name and badge getters
 * read that state instead of the labels, whose text may be shortened.
 */
#include "ui/sessions/SessionTypeRow.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace corvallet {

namespace {

void sessionRowTint(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

SessionTypeRow::SessionTypeRow(SessionType type, QWidget* parent) : QFrame(parent), m_type(type)
{
    setObjectName(QStringLiteral("sessionTypeRow"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 9, 4, 9);
    row->setSpacing(10);
    m_mark = new PlainLabel(this);
    // A fixed width keeps the text at the same place whichever mark is shown. The sheet's divider
    // indent counts on this width, the left margin and the spacing.
    m_mark->setFixedWidth(22);
    m_mark->setAlignment(Qt::AlignCenter);
    row->addWidget(m_mark);

    auto* lines = new QVBoxLayout();
    lines->setSpacing(2);
    m_title = new PlainLabel(this);
    m_title->setFont(Typography::font(Typography::TextStyle::Body));
    lines->addWidget(m_title);
    m_filename = new PlainLabel(this);
    m_filename->setFont(Typography::monospacedFont(10));
    // Scales the alpha the colour already has instead of replacing it: 0.6 would become 0.39.
    sessionRowTint(m_filename, Palette::withOpacity(Palette::secondary(), Palette::secondary().alphaF() * 0.65));
    lines->addWidget(m_filename);
    row->addLayout(lines, 1);

    m_badge = new PlainLabel(this);
    m_badge->setObjectName(QStringLiteral("takeLettersBadge"));
    m_badge->setFont(Typography::monospacedFont(11, Typography::Weight::Bold));
    m_badge->setStyleSheet(QStringLiteral("QLabel#takeLettersBadge { color: %1; background: %2; border-radius: 4px; "
                                          "padding: 2px 6px; }")
                               .arg(Palette::accent().name(), Palette::withOpacity(Palette::accent(), 0.15).name(QColor::HexArgb)));
    row->addWidget(m_badge);
    refresh();
}

// An unchanged value skips the repaint, which matters because the sheet calls this on every row at
// each of its refreshes.
void SessionTypeRow::setSelected(bool selected)
{
    if (m_isSelected == selected)
        return;
    m_isSelected = selected;
    refresh();
}

// Redraws even when the info is the same, which also picks up a changed display name of the type.
void SessionTypeRow::setInfo(const std::optional<SessionFilename>& info)
{
    m_info = info;
    refresh();
}

QString SessionTypeRow::titleText() const
{
    return m_title->text();
}

QString SessionTypeRow::filenameText() const
{
    return m_info ? m_info->filename : QString();
}

QString SessionTypeRow::badgeText() const
{
    // An index of 0 counts as present; only a missing one gives an empty badge.
    return m_info && m_info->letterIndex ? SessionFilename::letterSuffix(*m_info->letterIndex) : QString();
}

void SessionTypeRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press, even with the pointer outside it.
    // The rectangle check lets the user drag off the row to call the click off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked(m_type);
    QFrame::mouseReleaseEvent(event);
}

void SessionTypeRow::refresh()
{
    const int markSize = SymbolIcon::boxSizeForPointSize(16);
    m_mark->setPixmap(m_isSelected
                          ? SymbolIcon::pixmap(QStringLiteral("largecircle.fill.circle"), markSize, Palette::accent())
                          : SymbolIcon::pixmap(QStringLiteral("circle"), markSize, Palette::secondary()));
    // The user's own label of the type when one is set.
    m_title->setText(displayName(m_type));
    sessionRowTint(m_title, m_isSelected ? Palette::primary() : Palette::secondary());
    m_filename->setVisible(m_info.has_value());
    // One line, shortened in its middle: the take letters at the end stay.
    m_filename->setText(m_filename->fontMetrics().elidedText(filenameText(), Qt::ElideMiddle, filenameWidth));
    m_filename->setToolTip(plainToolTip(filenameText()));
    m_badge->setVisible(!badgeText().isEmpty());
    m_badge->setText(badgeText());
    // The rule names this object because the labels inside are QFrames too and would each be
    // tinted. The empty string takes the tint off again.
    setStyleSheet(m_isSelected ? QStringLiteral("QFrame#sessionTypeRow { background: %1; border-radius: 6px; }")
                                     .arg(Palette::withOpacity(Palette::accent(), 0.10).name(QColor::HexArgb))
                               : QString());
}

}  // namespace corvallet
