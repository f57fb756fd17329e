#pragma once

#include "model/CallScorecard.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// The printable calling assessment: one page drawn with a QPainter in PDF
// points (origin top left) at its own size. The four certificate fields are
// all none for a plain export and come from the service's certificate for a
// verified one; the page draws correctly in both cases. Every text is drawn
// as plain text.
struct CallReportDocument {
    CallScorecard card;
    QString showName;
    QString caller;
    QDateTime date;
    QString companyName;
    QString logoPath;
    std::optional<QByteArray> logoData;
    double passPercent = 70;
    std::optional<QImage> qrImage;
    std::optional<QString> verifyURL;
    std::optional<QString> fileHash;
    std::optional<QString> fileMetaLine;

    // US Letter.
    static QSizeF pageSize() { return QSizeF(612, 792); }
    // The calls listed on the page; the rest are counted in one line.
    static constexpr int kMaxListedCalls = 24;

    bool passed() const { return !card.calls.isEmpty() && card.accuracyPct >= passPercent; }
    void paint(QPainter& painter, const QRectF& page) const;
};

}  // namespace corvallet
