#pragma once

#include "AnnotationShapeDTO.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace CorvalletKit {

// One continuous run of timecode within a recording.
struct TimecodeSegmentDTO {
    double start = 0;  // JSON "startTime"
    double duration = 0;
    QString startLTC;
    QString endLTC;
    bool operator==(const TimecodeSegmentDTO&) const = default;
};

struct RecordingCue {
    qint64 cueNumber = 0;  // the whole part; the exact number is cueNumberText
    QString cueLabel;
    QString ltcTimecode;
    double videoTimestamp = 0;
    QString source;
    std::optional<QString> cueNumberText;
    bool operator==(const RecordingCue&) const = default;

    // "12-95.25", "3-4.0".
    QString id() const;
    QString displayNumber() const;
};

struct RecordingNote {
    std::optional<QString> noteID;
    double videoTimestamp = 0;
    QString ltcTimecode;
    QString text;
    QString category = QStringLiteral("general");
    QStringList extraCategories;
    QString author;
    QString authorRole;
    std::optional<QString> lastLXCueLabel;
    std::optional<double> timeSinceLastLXCue;
    bool isDone = false;
    std::optional<QString> completedBy;
    std::optional<QString> completedAt;
    bool isMarker = false;
    std::optional<QString> snapshotFilename;
    QList<AnnotationShapeDTO> annotation;
    bool operator==(const RecordingNote&) const = default;

    // noteID, else "<time>-<author>-<first 32 characters of the text>".
    QString id() const;
};

struct CueDisplay {
    QString number;
    QString label;
};

// A recording's cue metadata as the crew module sees it: what it needs to
// list cues and notes without the application's document model.
struct RecordingMetadata {
    QString showName;
    QString sessionType;
    std::optional<QString> sessionNumber;
    std::optional<double> frameRate;
    std::optional<QString> recordingDate;
    std::optional<QString> operatorName;
    std::optional<QString> showCode;
    QList<double> waveformBins;
    QList<TimecodeSegmentDTO> timecodeSegments;
    QList<RecordingCue> cues;   // ascending by videoTimestamp
    QList<RecordingNote> notes; // ascending by videoTimestamp
    QHash<QString, QString> departmentLabels;
    QHash<QString, QString> departmentColors;
    QHash<QString, QString> departmentIcons;

    // Never fails: every key may be missing or mistyped and takes its default.
    static RecordingMetadata decode(const QJsonObject& object);
};

// Reading a recording's metadata failed.
struct CueMetadataError {
    enum class Kind { unreadable, noMetadata };
    Kind kind = Kind::noMetadata;
    QString reason;  // unreadable only

    static CueMetadataError unreadable(QString reason) { return {Kind::unreadable, std::move(reason)}; }
    static CueMetadataError noMetadata() { return {Kind::noMetadata, {}}; }
    QString description() const;
    bool operator==(const CueMetadataError&) const = default;
};

// The shortest decimal text that reads back as the same number, with at
// least one fractional digit ("4.0", "95.25").
QString shortestDecimalWithFraction(double value);

}  // namespace CorvalletKit
