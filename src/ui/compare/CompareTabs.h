#pragma once

#include "statistics/RehearsalComparison.h"

#include <QColor>
#include <QMap>
#include <QWidget>

#include <optional>

namespace corvallet {

// How long the two runs took: the running and curtain-to-curtain cards, each
// act and interval as a pair of bars on one common scale, and where side B
// gained or lost time against side A.
class TimingTab : public QWidget {
    Q_OBJECT

public:
    explicit TimingTab(const TimingDiff& diff, QWidget* parent = nullptr);

    // The larger side of every segment (missing as 0), the largest of those,
    // never below 1.
    static double timingScaleMax(const QList<TimingSegmentDiff>& segments);
    // "faster"/"tighter" when side B is shorter, else "longer".
    static QString headlineWord(double difference, bool runningCard);
    // The segments that have both sides, in their order.
    static QList<TimingSegmentDiff> wentRows(const QList<TimingSegmentDiff>& segments);
};

// Every cue of both runs as one table row: number, source badge, the
// show-relative times of A and B, the shift and the class of change.
class CuesTab : public QWidget {
    Q_OBJECT

public:
    explicit CuesTab(const RehearsalComparison& comparison, QWidget* parent = nullptr);

    static QString summaryText(const RehearsalComparison& comparison);
    static QString timeText(const std::optional<double>& seconds);
    // "·" without both times; else the signed shift, with " earlier" or
    // " later" past five seconds of exact difference.
    static QString shiftText(const CueDiffRow& row);
    static QColor shiftColor(const CueDiffRow& row);
    struct ChangeLabel {
        QString text;
        QColor color;
    };
    static ChangeLabel changeLabel(CueChange change);
};

// The notes of both runs in three columns: still open, cleared since A, new in B.
class NotesTab : public QWidget {
    Q_OBJECT

public:
    NotesTab(const NotesDiff& diff, const QMap<QString, QString>& deptColors, QWidget* parent = nullptr);
};

// Each run's count of technical incidents and their list in time order, or
// the clean-run box.
class IncidentsTab : public QWidget {
    Q_OBJECT

public:
    explicit IncidentsTab(const RehearsalComparison& comparison, QWidget* parent = nullptr);

    // "Clean run", "1 incident", "2 incidents".
    static QString countSubtitle(int count);
};

// Announces synced side-by-side playback and sends the user to the library.
class SideBySidePlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit SideBySidePlaceholder(const RehearsalComparison& comparison, QWidget* parent = nullptr);
};

}  // namespace corvallet
