/*
 * Turns locale text into a number and back inside a line edit. When editing ends, the text is
 * parsed, a valid number is emitted, and the field is rewritten from m_value. Only setValue()
 * changes m_value, so a new number stays visible only if the owner answers the signal with
 * setValue().
 */
#include "ui/kit/LocaleNumberField.h"

#include <QEvent>

#include <cmath>
#include <limits>

namespace corvallet {

LocaleNumberField::LocaleNumberField(Kind kind, QWidget* parent) : QLineEdit(parent), m_kind(kind)
{
    connect(this, &QLineEdit::editingFinished, this, &LocaleNumberField::commit);
}

void LocaleNumberField::setLocale(const QLocale& locale)
{
    m_locale = locale;
    m_localeFixed = true;
    showValue();
}

void LocaleNumberField::setValue(double value)
{
    m_value = value;
    // Text being edited is left alone, but the new value is already stored and appears when
    // editing ends.
    if (!hasFocus() || !isModified())
        showValue();
}

std::optional<double> LocaleNumberField::parse(const QString& text, Kind kind, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    if (kind == Kind::whole) {
        const qlonglong whole = locale.toLongLong(trimmed, &ok);
        // Whole numbers the setters take (int): larger ones are refused.
        if (!ok || whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
            return std::nullopt;
        return double(whole);
    }
    const double number = locale.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

QString LocaleNumberField::format(double value, Kind kind, const QLocale& locale)
{
    // Whole fields round halves away from zero: 2.5 shows as 3.
    if (kind == Kind::whole)
        return locale.toString(qlonglong(std::llround(value)));
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

void LocaleNumberField::commit()
{
    const std::optional<double> number = parse(text(), m_kind, m_localeFixed ? m_locale : QLocale());
    // Cleared before the signal, so a setValue() made in answer redraws even though Return leaves
    // the focus here.
    setModified(false);
    if (!number) {
        showValue();
        return;
    }
    emit committed(*number);
    // The owner has shown its model's value by now; show it even when the
    // model did not change (a clamped write of the same value).
    showValue();
}

void LocaleNumberField::showValue()
{
    if (!m_value) {
        clear();
        return;
    }
    const QString shown = format(*m_value, m_kind, m_localeFixed ? m_locale : QLocale());
    // Setting equal text again would still move the cursor and drop the selection and undo
    // history.
    if (shown != text())
        setText(shown);
}

void LocaleNumberField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LocaleChange && !m_localeFixed)
        showValue();
}

}  // namespace corvallet
