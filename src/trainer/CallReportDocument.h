#pragma once

#include "foundation/Expected.h"
#include "model/CallScorecard.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

// The printable assessment of one show-calling practice run: one A4 page
// (595 x 842 points) with the header, the PASS/FAIL verdict and grade, seven
// figures, every cue that needs work and, for a certified run (a QR code
// given), the verification block with the recording's SHA-256. Built from
// plain values; reads no settings or network, and no file but the logo.
struct CallReportDocument {
    static constexpr double pageWidth = 595;
    static constexpr double pageHeight = 842;

    CallScorecard card;
    QString showName;
    QString caller;
    QDateTime date;
    QString companyName;                // empty: the product name
    QString logoPath;                   // read when logoData gives no image
    std::optional<QByteArray> logoData;
    double passPercent = 80;
    std::optional<QImage> qrImage;      // present: the verification block shows
    std::optional<QString> verifyURL;   // what the QR code encodes; not drawn
    std::optional<QString> fileHash;    // 64 lower-case hex digits
    std::optional<QString> fileMetaLine;
    // The cloud service's web site host named in the verification sentence.
    QString verifyHost = QStringLiteral("corvallet.app");

    bool passed() const { return card.accuracyPct >= passPercent; }
    QString title() const;
    QString accuracyLine() const;
    QString onPointText() const;
    static bool isOnPoint(CallGrade grade) { return grade == CallGrade::onTime || grade == CallGrade::tight; }
    static QString cueText(const ScoredCall& call);
    static QString outcomeText(CallGrade grade);
    static QString offsetText(const std::optional<int>& deltaMs);
    // logoData's image, else logoPath's, else none.
    std::optional<QImage> logo() const;

    // Draws the page at the painter's origin, one unit a point.
    void paint(QPainter& painter) const;
    // Writes the one-page PDF to `path` (beside it, then renamed into place).
    Expected<void> writePDF(const QString& path) const;
};

}  // namespace corvallet
