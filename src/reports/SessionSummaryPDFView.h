#pragma once

#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "project/ShowRunTimes.h"
#include "reports/SessionSummaryExportOptions.h"
#include "reports/ShowRunningTimes.h"
#include "reports/SummaryBlock.h"
#include "tracking/SafeZoneViolation.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>

#include <functional>

#include <optional>

class QPainter;

namespace corvallet {

// The session summary of one recording: what the page shows, fixed when it is
// built (the value owns copies; nothing changes them while it is drawn). The
// operations below are pure functions of the fields; pdfBlocks() cuts the page
// into blocks and renderPDF() paginates them onto US Letter pages.
struct SessionSummaryPDFView {
    // One lighting cue list of the recording.
    struct LXTrackStat {
        QString key;  // lxTrackKey, e.g. "eos:1"
        QString displayName;
        int cueCount = 0;
        QString firstCue;
        QString lastCue;
        std::optional<double> longestGap;
        std::optional<QDateTime> longestGapStart;  // wall clock of the cue that opened the gap

        bool operator==(const LXTrackStat&) const = default;
    };

    // A text in a verdict colour (late red, early green, secondary).
    struct ColouredText {
        QString text;
        QColor colour;

        bool operator==(const ColouredText&) const = default;
    };

    // One running-time chip of the header.
    struct TimingChipModel {
        int id = 0;
        QString label;
        QString value;
        std::optional<ColouredText> footer;

        bool operator==(const TimingChipModel&) const = default;
    };

    QList<CueEvent> cues;  // stored order
    QList<NoteEvent> notes;
    QString showName;
    QString sessionType;
    QDateTime date;
    ShowRunningTimes runTimes;
    QMap<QString, QImage> snapshots;  // file name to image
    SessionSummaryExportOptions options;
    std::optional<ShowRunTimes> previousRunTimes;
    QList<double> missingCues;
    QList<SafeZoneViolation> violations;
    // Strokes a note's drawing over its still (shapes in fractions of the
    // picture, into `frame`). None: stills are shown without their drawings.
    std::function<void(QPainter& painter, const QList<AnnotationShape>& shapes, const QRectF& frame)> drawAnnotationShapes;

    // ---- page geometry (points) ----
    static constexpr double kPageWidth = 612;
    static constexpr double kPageHeight = 792;
    static constexpr double kInset = 20;
    static constexpr double kContentWidth = 572;
    static constexpr double kBodyHeight = 762;
    static constexpr double kFooterHeight = 30;
    static constexpr double kAvailableHeight = 722;

    // ---- verdict colours ----
    static QColor accentColour();      // sRGB 59, 110, 246
    static QColor lateRed();           // 0.85, 0.25, 0.20
    static QColor earlyGreen();        // 0.20, 0.65, 0.30
    static QColor earlyBlue();         // 0.15, 0.45, 0.75
    static QColor secondaryColour();

    // ---- derived lists ----
    QList<CueEvent> timeOrderedCues() const;  // stable by videoTimestamp
    QList<CueEvent> lightingCues() const;
    QList<CueEvent> positionCues() const;
    // Empty unless the lighting cues fall into two lists or more.
    QList<LXTrackStat> lxTrackStats() const;
    static LXTrackStat makeLXTrackStat(const QString& key, const QList<CueEvent>& cuesInTimeOrder);
    QStringList summaryParagraphs() const;
    // The image whose name begins "cue_<page>_<number>_"; the smallest such
    // name when the cue fired more than once.
    std::optional<QImage> cueSnapshot(const CueEvent& cue) const;

    // ---- header texts ----
    QString wordmarkText() const;
    QString titleText() const;
    QString showDayText() const;  // long date of the day the show began (6 hours back)
    std::optional<QImage> logoImage() const;
    std::optional<ColouredText> startDeviation(const ShowTimingMarker& marker) const;
    QList<TimingChipModel> timingChips() const;
    std::optional<ColouredText> plannedFooter(const ShowDurationSegment& segment) const;
    std::optional<ColouredText> previousActFooter(const ShowDurationSegment& segment, qsizetype index) const;
    std::optional<ColouredText> previousRunningFooter(double total) const;
    static ColouredText versusLastFooter(double now, double before);
    std::optional<QString> missedCuesText() const;
    static QString trendDeltaText(double seconds);

    // ---- the page ----
    QList<SummaryBlock> pdfBlocks() const;
    // The whole document; none when no PDF could be drawn. Draws text, so it
    // runs on the main thread.
    std::optional<QByteArray> renderPDF(const QString& generatedAt) const;
    // The same content as one unbroken column, 612 points wide, without pages
    // or footer, for showing the page on screen: one pixel per point times
    // `scale`. Main thread.
    QImage renderBody(double scale = 1) const;
};

// Pages as lists of block indices: a block is never split, a title moves on
// with the block after it, a block taller than a page stands alone.
QList<QList<int>> paginateSummaryBlocks(const QList<double>& heights, const QList<bool>& keepWithNext,
                                        double available);

}  // namespace corvallet
