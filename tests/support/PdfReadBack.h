#pragma once

// Reads a PDF back with poppler's tools (poppler-utils): its document facts
// (pdfinfo's "Key: value" lines), its text (pdftotext) and its pages as
// pictures (pdftoppm), so tests check what
// a real PDF reader finds in a document. Empty when the tool is missing or
// fails; callers skip then.

#include <QColor>
#include <QImage>
#include <QMap>
#include <QRect>
#include <QTemporaryDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>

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

// One page rendered by pdftoppm at `dpi` (1-based page); a null image when
// the tool is missing or fails.
inline QImage pdfPageImage(const QString& path, int page = 1, int dpi = 144)
{
    QTemporaryDir out;
    if (!out.isValid())
        return {};
    const QString prefix = out.filePath(QStringLiteral("page"));
    QProcess process;
    process.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                               QString::number(page), QStringLiteral("-l"), QString::number(page),
                                               QStringLiteral("-png"), QStringLiteral("-singlefile"), path, prefix});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The bounding box of the pixels within `tolerance` of `colour` on every
// channel; empty when there are none.
inline QRect pdfColourBox(const QImage& image, const QColor& colour, int tolerance)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance
                && std::abs(qBlue(p) - colour.blue()) <= tolerance)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Whether a pixel within `radius` of `centre` is close to `colour`.
inline bool pdfColourNear(const QImage& image, QPoint centre, const QColor& colour, int tolerance, int radius)
{
    for (int y = centre.y() - radius; y <= centre.y() + radius; ++y)
        for (int x = centre.x() - radius; x <= centre.x() + radius; ++x) {
            if (!image.rect().contains(x, y))
                continue;
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance
                && std::abs(qBlue(p) - colour.blue()) <= tolerance)
                return true;
        }
    return false;
}

}  // namespace corvallet::test
