#pragma once

#include "foundation/Json.h"
#include "model/AnnotationShape.h"
#include "model/MarkerKind.h"
#include "model/NoteCategory.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// One crew note of a take, or a timeline marker or cuepoint.
struct NoteEvent {
    using MarkerKind = corvallet::MarkerKind;
    using MarkerAnchor = corvallet::MarkerAnchor;

    QUuid id;
    double videoTimestamp = 0;
    QString ltcTimecode;
    QString lockedTime;  // shown in preference to ltcTimecode
    QString text;
    NoteCategory category = NoteCategory::general;
    QList<NoteCategory> extraCategories;
    QDateTime wallClock;
    std::optional<double> timeSinceLastLXCue;
    std::optional<QString> lastLXCueLabel;
    std::optional<QString> author;
    std::optional<QString> authorRole;
    bool isDone = false;
    std::optional<QString> completedBy;
    std::optional<QDateTime> completedAt;
    std::optional<QString> snapshotFilename;
    std::optional<QList<AnnotationShape>> annotation;
    bool isMarker = false;
    std::optional<MarkerAnchor> anchorMode;
    std::optional<MarkerKind> markerKind;
    std::optional<double> fadeSeconds;
    std::optional<double> callerLeadSeconds;
    std::optional<QString> pronunciation;

    bool operator==(const NoteEvent&) const = default;

    // category then extraCategories, each department once, order kept.
    QList<NoteCategory> allCategories() const;
    // "LX 12" with "+1m15s" appended when more than half a second passed.
    std::optional<QString> lastLXCueText() const;
    std::optional<QString> lastLXCueNumberText() const;
    // lockedTime, else ltcTimecode, else "--:--:--:--".
    QString displayTimecode() const;

    QJsonObject toJson() const;
    // A missing id gives a new random one and a missing wallClock the time of
    // reading, on every read.
    static NoteEvent readJson(const JsonReader& r);
};

}  // namespace corvallet
