/*
 * Fills the placeholders of a text from the state's psnValues and companionValues. Both methods
 * take the same path: a cheap search for the opening characters, then one walk over the matches
 * that copies the text between them unchanged and appends a value for each. Inserted values are
 * not searched again, and a token the pattern does not match stays in the text as written.
 */
#include "overlays/OverlayState.h"

#include <QRegularExpression>

#include <cmath>

namespace corvallet {

QString OverlayState::expandPositionTokens(const QString& text, bool feet) const
{
    if (!text.contains(QStringLiteral("{psn:")))
        return text;
    static const QRegularExpression token(QStringLiteral("\\{psn:([0-9]+):([a-zA-Z]+)\\}"));
    if (!token.isValid())
        return text;
    QString out;
    qsizetype from = 0;
    auto matches = token.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out += text.mid(from, match.capturedStart() - from);
        const QString axis = match.captured(2).toLower();
        // The axis is looked up in lower case, so "{psn:3:X}" finds the key "3:x".
        const auto value = psnValues.constFind(match.captured(1) + QLatin1Char(':') + axis);
        if (value == psnValues.constEnd()) {
            out += QStringLiteral("—");
        } else if (axis == QLatin1String("x") || axis == QLatin1String("y") || axis == QLatin1String("z")) {
            // A stored 1.5 in feet becomes 4.92126 and prints as "+4.92".
            const double v = feet ? double(*value) * 3.28084 : double(*value);
            const QString number = QString::number(v, 'f', 2);
            // Negative zero passes v >= 0, so the printed sign is checked as well.
            out += (v >= 0 && !number.startsWith(QLatin1Char('-')) ? QStringLiteral("+") : QString()) + number;
        } else {
            out += QString::number(double(*value), 'f', 0);
        }
        from = match.capturedEnd();
    }
    out += text.mid(from);
    return out;
}

QString OverlayState::expandCompanionVariables(const QString& text) const
{
    if (!text.contains(QStringLiteral("$(")))
        return text;
    static const QRegularExpression variable(QStringLiteral("\\$\\(([^)]+)\\)"));
    if (!variable.isValid())
        return text;
    QString out;
    qsizetype from = 0;
    auto matches = variable.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out += text.mid(from, match.capturedStart() - from);
        out += companionValues.value(match.captured(1));
        from = match.capturedEnd();
    }
    out += text.mid(from);
    return out;
}

}  // namespace corvallet
