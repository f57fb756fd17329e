/*
 * Lays out one line of labels whose optional parts come and go together with the separator dot
 * before them. Giving a part no value hides both labels, and displayedText() rebuilds the line
 * from the labels that are not hidden.
 */
#include "ui/preferences/SourceStatusRow.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvallet {

SourceStatusRow::SourceStatusRow(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    const QFont mono = Typography::monospacedFont(11);
    m_dot = new StatusDot(7, this);
    m_word = PreferenceWidgets::label(QString(), mono, Palette::secondary(), this);
    m_timecodeDot = PreferenceWidgets::label(QStringLiteral("·"), Typography::systemFont(11), Palette::tertiary(), this);
    m_timecode = PreferenceWidgets::label(QString(), mono, Palette::secondary(), this);
    m_originDot = PreferenceWidgets::label(QStringLiteral("·"), Typography::systemFont(11), Palette::tertiary(), this);
    m_origin = PreferenceWidgets::label(QString(), mono, Palette::tertiary(), this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_word);
    row->addWidget(m_timecodeDot);
    row->addWidget(m_timecode);
    row->addWidget(m_originDot);
    row->addWidget(m_origin);
    row->addStretch(1);
    // Both optional parts start hidden, dots included, until a value is given.
    setTimecode(std::nullopt);
    setOrigin(std::nullopt);
}

void SourceStatusRow::setStatus(const QString& word, const QColor& color, const QColor& dotColor)
{
    m_color = color;
    m_dot->setColor(dotColor);
    m_word->setText(word);
    PreferenceWidgets::setTextColor(m_word, Palette::withOpacity(color, 0.9));
}

void SourceStatusRow::setTimecode(const std::optional<QString>& timecode)
{
    // Having a value is what counts, not its length: an empty string still shows the separator
    // dot.
    m_timecodeDot->setVisible(timecode.has_value());
    m_timecode->setVisible(timecode.has_value());
    m_timecode->setText(timecode.value_or(QString()));
}

void SourceStatusRow::setOrigin(const std::optional<QString>& origin)
{
    m_originDot->setVisible(origin.has_value());
    m_origin->setVisible(origin.has_value());
    m_origin->setText(origin.value_or(QString()));
}

QString SourceStatusRow::word() const
{
    return m_word->text();
}

QColor SourceStatusRow::color() const
{
    // The colour as given to setStatus(), without the 0.9 opacity used for the word; an invalid
    // QColor before the first call.
    return m_color;
}

QString SourceStatusRow::displayedText() const
{
    QStringList parts{m_word->text()};
    for (QLabel* label : {m_timecodeDot, m_timecode, m_originDot, m_origin}) {
        // Uses isHidden() because isVisible() is also false while a parent is off screen. The word
        // "Receiving" with timecode "01:00:00:00" and no origin reads "Receiving · 01:00:00:00".
        if (!label->isHidden())
            parts.append(label->text());
    }
    return parts.join(QLatin1Char(' '));
}

}  // namespace corvallet
