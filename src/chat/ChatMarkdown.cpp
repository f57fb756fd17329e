#include "chat/ChatMarkdown.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvallet::ChatMarkdown {

namespace {

// Backslash escapes of the marker characters become numeric references, so
// no later rule sees them as markers.
QString escapedMarkers(QString text)
{
    static const QRegularExpression escape(QStringLiteral(R"(\\([\\`*_~\[\]()!#>|-]))"));
    QString out;
    qsizetype at = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += text.mid(at, match.capturedStart() - at).toHtmlEscaped();
        out += QStringLiteral("&#%1;").arg(match.captured(1).at(0).unicode());
        at = match.capturedEnd();
    }
    out += text.mid(at).toHtmlEscaped();
    return out;
}

QString spans(const QString& escaped)
{
    QString html = escaped;
    static const QRegularExpression link(QStringLiteral(R"(\[([^\]\n]+)\]\(([^()\s]+)\))"));
    QString linked;
    qsizetype at = 0;
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        linked += html.mid(at, match.capturedStart() - at);
        // The target was escaped with the rest; read it back to check it.
        QString target = match.captured(2);
        target.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QUrl url(target, QUrl::StrictMode);
        if (isOpenableLink(url))
            linked += QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(), match.captured(1));
        else
            linked += match.captured(0);
        at = match.capturedEnd();
    }
    html = linked + html.mid(at);
    static const QRegularExpression bold(QStringLiteral(R"(\*\*(?=\S)(.+?)(?<=\S)\*\*|__(?=\S)(.+?)(?<=\S)__)"));
    static const QRegularExpression strike(QStringLiteral(R"(~~(?=\S)(.+?)(?<=\S)~~)"));
    static const QRegularExpression italic(
        QStringLiteral(R"((?<![\w*])\*(?=\S)([^*]+?)(?<=\S)\*(?![\w*])|(?<![\w_])_(?=\S)([^_]+?)(?<=\S)_(?![\w_]))"));
    html.replace(bold, QStringLiteral("<b>\\1\\2</b>"));
    html.replace(strike, QStringLiteral("<s>\\1</s>"));
    html.replace(italic, QStringLiteral("<i>\\1\\2</i>"));
    return html;
}

}  // namespace

bool isOpenableLink(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("mailto"))
        return !url.path().isEmpty();
    return (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) && !url.host().isEmpty();
}

QString inlineHtml(const QString& body)
{
    QStringList lines;
    static const QRegularExpression code(QStringLiteral("`([^`\\n]+)`"));
    for (const QString& line : body.split(QLatin1Char('\n'))) {
        QString html;
        qsizetype at = 0;
        for (auto it = code.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            html += spans(escapedMarkers(line.mid(at, match.capturedStart() - at)));
            html += QStringLiteral("<code>") + match.captured(1).toHtmlEscaped() + QStringLiteral("</code>");
            at = match.capturedEnd();
        }
        html += spans(escapedMarkers(line.mid(at)));
        // Leading spaces are kept as they were typed.
        qsizetype lead = 0;
        while (lead < html.size() && html.at(lead) == QLatin1Char(' '))
            ++lead;
        html.replace(0, lead, QString(lead, QChar(0x00A0)));
        lines.append(html);
    }
    return lines.join(QStringLiteral("<br>"));
}

}  // namespace corvallet::ChatMarkdown
