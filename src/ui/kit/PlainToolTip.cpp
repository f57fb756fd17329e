/*
 * Uses Qt's own guess about markup, so only text it flags is escaped.
 */
#include "ui/kit/PlainToolTip.h"

#include <QTextDocument>

namespace corvallet {

QString plainToolTip(const QString& text)
{
    return Qt::mightBeRichText(text) ? QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>") : text;
}

}  // namespace corvallet
