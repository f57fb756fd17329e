#include "trainer/CallReportDocument.h"

#include "trainer/TrainerAttestClient.h"

#include <QFile>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace corvallet {

namespace {

QFont reportFont(QPainter& painter, double points, bool bold = false, bool mono = false)
{
    QFont font = painter.font();
    if (mono)
        font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

void reportText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font,
                const QColor& colour = Qt::black, int flags = Qt::AlignLeft | Qt::AlignVCenter)
{
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(box, flags | Qt::TextSingleLine, text);
}

QImage reportLogo(const CallReportDocument& page)
{
    QImage logo;
    if (page.logoData && !page.logoData->isEmpty())
        logo.loadFromData(*page.logoData);
    if (logo.isNull() && !page.logoPath.isEmpty()) {
        QFile file(page.logoPath);
        // A logo is a small picture; a large file is not read.
        if (file.open(QIODevice::ReadOnly) && file.size() < 16 * 1024 * 1024)
            logo.loadFromData(file.readAll());
    }
    return logo;
}

// A divider and a section title; gives the top of the section's rows.
double reportSection(QPainter& painter, double left, double width, double y, const QString& title)
{
    painter.setPen(QPen(QColor(200, 200, 205), 0.8));
    painter.drawLine(QPointF(left, y), QPointF(left + width, y));
    reportText(painter, QRectF(left, y + 10, width, 18), title, reportFont(painter, 12, true));
    return y + 30;
}

QString reportDelta(const ScoredCall& call)
{
    return call.deltaMs ? QString::asprintf("%+.1fs", *call.deltaMs / 1000.0) : QStringLiteral("\u2014");
}

}  // namespace

void CallReportDocument::paint(QPainter& painter, const QRectF& page) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor secondary(110, 110, 115);
    const double left = page.left() + 48;
    const double width = page.width() - 96;
    double y = page.top() + 44;

    const QImage logo = reportLogo(*this);
    if (!logo.isNull()) {
        const QSizeF size = QSizeF(logo.size()).scaled(QSizeF(120, 48), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(left + width - size.width(), y, size.width(), size.height()), logo);
    }
    if (!companyName.isEmpty()) {
        reportText(painter, QRectF(left, y, width - 130, 16), companyName, reportFont(painter, 10), secondary);
        y += 18;
    }
    reportText(painter, QRectF(left, y, width - 130, 30), QStringLiteral("Calling Assessment"),
               reportFont(painter, 22, true));
    y += 34;
    reportText(painter, QRectF(left, y, width, 16), showName, reportFont(painter, 11), secondary);
    y += 20;
    const QString who = caller.trimmed().isEmpty() ? QStringLiteral("\u2014") : caller;
    reportText(painter, QRectF(left, y, width, 16),
               QStringLiteral("Caller: ") + who + QStringLiteral("   Date: ")
                   + QLocale().toString(date.toLocalTime(), QLocale::ShortFormat),
               reportFont(painter, 10));
    y += 30;

    // Grade and verdict.
    reportText(painter, QRectF(left, y, 90, 60), card.grade, reportFont(painter, 40, true));
    const QString verdict = passed() ? QStringLiteral("PASS") : QStringLiteral("NOT YET");
    reportText(painter, QRectF(left + 100, y + 4, width - 100, 24),
               verdict + QStringLiteral("   (pass mark ") + QString::asprintf("%.0f%%", passPercent) + QLatin1Char(')'),
               reportFont(painter, 14, true), passed() ? QColor(30, 140, 60) : QColor(200, 60, 40));
    reportText(painter, QRectF(left + 100, y + 30, width - 100, 18),
               QStringLiteral("Score %1   Accuracy %2   Best streak %3   Avg \u0394 %4")
                   .arg(card.totalScore)
                   .arg(QString::asprintf("%.0f%%", card.accuracyPct))
                   .arg(card.bestStreak)
                   .arg(QString::asprintf("%.1fs", card.avgAbsDeltaMs / 1000.0)),
               reportFont(painter, 10));
    reportText(painter, QRectF(left + 100, y + 46, width - 100, 18),
               QStringLiteral("Misses %1   Wrong %2   Video shown %3%").arg(card.misses).arg(card.wrongCalls).arg(card.videoShownPct),
               reportFont(painter, 10));
    y += 76;

    y = reportSection(painter, left, width, y, QStringLiteral("By type"));
    for (const CallTypeBreakdown& row : card.byType) {
        reportText(painter, QRectF(left, y, 80, 15), label(row.type), reportFont(painter, 10, true));
        reportText(painter, QRectF(left + 80, y, 150, 15),
                   QStringLiteral("%1/%2 on point").arg(row.good).arg(row.total), reportFont(painter, 10));
        reportText(painter, QRectF(left + 230, y, 120, 15), QStringLiteral("%1 missed").arg(row.misses),
                   reportFont(painter, 10), secondary);
        reportText(painter, QRectF(left, y, width, 15),
                   QStringLiteral("avg ") + QString::asprintf("%.1fs", row.avgAbsDeltaMs / 1000.0),
                   reportFont(painter, 10, false, true), secondary, Qt::AlignRight | Qt::AlignVCenter);
        y += 16;
    }
    y = reportSection(painter, left, width, y + 6, QStringLiteral("Calls"));
    const bool certified = verifyURL.has_value();
    const qsizetype listed = std::min<qsizetype>(card.calls.size(), certified ? kMaxListedCalls - 8 : kMaxListedCalls);
    for (qsizetype i = 0; i < listed; ++i) {
        const ScoredCall& call = card.calls.at(i);
        reportText(painter, QRectF(left, y, 110, 13),
                   label(call.type) + QLatin1Char(' ') + TrainerAttestClient::chipNumber(call), reportFont(painter, 9));
        reportText(painter, QRectF(left + 110, y, 80, 13), rawValue(call.grade), reportFont(painter, 9), secondary);
        reportText(painter, QRectF(left, y, width, 13), reportDelta(call), reportFont(painter, 9, false, true),
                   Qt::black, Qt::AlignRight | Qt::AlignVCenter);
        y += 14;
    }
    if (listed < card.calls.size()) {
        reportText(painter, QRectF(left, y, width, 13),
                   QStringLiteral("\u2026 and %1 more calls").arg(card.calls.size() - listed), reportFont(painter, 9),
                   secondary);
        y += 14;
    }

    if (certified) {
        // The certificate block sits at the foot of the page.
        const double side = 110;
        const double top = page.bottom() - 48 - side;
        painter.setPen(QPen(QColor(200, 200, 205), 0.8));
        painter.drawLine(QPointF(left, top - 12), QPointF(left + width, top - 12));
        if (qrImage && !qrImage->isNull())
            painter.drawImage(QRectF(left, top, side, side), *qrImage);
        const double textLeft = left + side + 16;
        const double textWidth = width - side - 16;
        reportText(painter, QRectF(textLeft, top, textWidth, 16), QStringLiteral("Verified result"),
                   reportFont(painter, 12, true));
        reportText(painter, QRectF(textLeft, top + 20, textWidth, 14), *verifyURL, reportFont(painter, 8, false, true));
        if (fileHash) {
            reportText(painter, QRectF(textLeft, top + 40, textWidth, 14), QStringLiteral("Recording SHA-256"),
                       reportFont(painter, 8), secondary);
            reportText(painter, QRectF(textLeft, top + 54, textWidth, 14), *fileHash, reportFont(painter, 6.5, false, true));
        }
        if (fileMetaLine)
            reportText(painter, QRectF(textLeft, top + 74, textWidth, 14), *fileMetaLine, reportFont(painter, 9));
    }
    painter.restore();
}

}  // namespace corvallet
