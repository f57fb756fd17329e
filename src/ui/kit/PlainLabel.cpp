#include "ui/kit/PlainLabel.h"

namespace corvallet {

PlainLabel::PlainLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

PlainLabel::PlainLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    // The format is set before the text, so the text is never parsed as markup.
    setTextFormat(Qt::PlainText);
    setText(text);
}

QString plainButtonText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

}  // namespace corvallet
