#pragma once

// Reads a PDF back with poppler's tools (poppler-utils): its document facts
// (pdfinfo's "Key: value" lines) and its text (pdftotext), so tests check what
// a real PDF reader finds in a document. Empty when the tool is missing or
// fails; callers skip then.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace corvallet::test {

inline QMap<QString, QString> pdfInfo(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {path});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QMap<QString, QString> info;
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            info.insert(line.left(colon), line.mid(colon + 1).trimmed());
    }
    return info;
}

// The text of pages `first` to `last` (1-based; 0 for the whole document),
// each line as it stands on the page.
inline QString pdfText(const QString& path, int first = 0, int last = 0)
{
    QStringList arguments{QStringLiteral("-layout")};
    if (first > 0)
        arguments << QStringLiteral("-f") << QString::number(first);
    if (last > 0)
        arguments << QStringLiteral("-l") << QString::number(last);
    arguments << QStringLiteral("-enc") << QStringLiteral("UTF-8") << path << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("pdftotext"), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace corvallet::test
