#include "diagnostics/ReportRedaction.h"

#include <QRegularExpression>

#include <algorithm>

namespace corvallet {

namespace {

// Each keeps its first group and blanks the value after it.
const QList<QRegularExpression>& patterns()
{
    static const QList<QRegularExpression> list{
        QRegularExpression(QStringLiteral(R"re((x-pin\s*:\s*)[^\s,;]+)re"), QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"re((authorization\s*:\s*(?:bearer|basic)?\s*)[^\s,;]+)re"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(QStringLiteral(R"re((\bbearer\s+)[A-Za-z0-9._~+/=-]+)re"),
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(R"re((\b(?:pin|passcode|password|token|access_token|refresh_token|stream_?key|key)\s*=\s*)[^&\s"',;]+)re"),
            QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(
            QStringLiteral(R"re(("(?:pin|passcode|password|token|accessToken|refreshToken|streamKey)"\s*:\s*")[^"]*)re"),
            QRegularExpression::CaseInsensitiveOption),
    };
    return list;
}

}  // namespace

ReportRedaction::ReportRedaction(QStringList secrets)
{
    // Very short values ("1") would blank every digit of the report: a PIN
    // that short is still caught by the patterns where it is sent.
    secrets.removeIf([](const QString& s) { return s.trimmed().size() < 4; });
    std::sort(secrets.begin(), secrets.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    secrets.removeDuplicates();
    m_secrets = std::move(secrets);
}

QString ReportRedaction::apply(QString text) const
{
    const QString blank = QString::fromLatin1(mask);
    for (const QString& secret : m_secrets)
        text.replace(secret, blank);
    for (const QRegularExpression& pattern : patterns())
        text.replace(pattern, QStringLiteral("\\1") + blank);
    return text;
}

}  // namespace corvallet
