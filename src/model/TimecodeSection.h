#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace corvallet {

struct TimecodeSectionMarker;

// A named span of show timecode (seconds of LTC from 00:00:00, frames left
// out), kept in the project document and copied into each take's sidecar.
struct TimecodeSection {
    QUuid id;
    QString name;
    double startSeconds = 0;  // inclusive
    double endSeconds = 0;    // exclusive
    QString colorHex;

    bool operator==(const TimecodeSection&) const = default;

    // The first section in list order with start ≤ seconds < end.
    static std::optional<TimecodeSection> sectionContaining(const QList<TimecodeSection>& sections,
                                                            double seconds);
    // The section overlapping [start, end) most; of equal overlaps the earliest
    // wins, and an empty or inverted range is the point lookup at its start.
    static std::optional<TimecodeSection> bestOverlap(const QList<TimecodeSection>& sections, double start,
                                                      double end);

    // For each timecode text, the section it falls in and whether it opens a new
    // run of that section (the first of consecutive texts in one section does).
    static QList<TimecodeSectionMarker> sectionMarkers(const QList<QString>& timecodeTexts,
                                                       const QList<TimecodeSection>& sections);

    // Stored form: all five keys written and required.
    QJsonObject toJson() const;
    static TimecodeSection readJson(const JsonReader& r);
};

struct TimecodeSectionMarker {
    std::optional<TimecodeSection> section;
    bool open = false;  // the first text of a run in this section
};

// Whole seconds of a label "HH:MM:SS[:FF]" (":", ";" or "." between fields,
// frames read but left out); none when minutes or seconds exceed 59 or a field
// is not an integer.
std::optional<double> parseTimecodeComponents(QStringView text);

// "HH:MM:SS" of rounded seconds; hours do not wrap.
QString formatSecondsHMS(double seconds);

}  // namespace corvallet
