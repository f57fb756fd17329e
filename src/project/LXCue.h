#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvallet {

// A lighting cue as received from a console, before it is stamped on a take.
struct LXCue {
    int page = 0;
    double cueNumber = 0;
    QString label;
    std::optional<int> ma3SequenceNumber;
    std::optional<int> eosCueList;
    std::optional<QString> ma3SequenceName;
    std::optional<double> cueDuration;  // seconds, when the console sent one

    bool operator==(const LXCue&) const = default;

    // "12.5 - Blackout", "12.5", or an en dash for cue 0 without label.
    QString displayText() const;
    // As displayText, but "Q12.5" for a numbered cue without label.
    QString qDisplayText() const;

    QJsonObject toJson() const;
    static LXCue readJson(const JsonReader& r);
    static Expected<LXCue> fromJson(const QJsonObject& object);
};

}  // namespace corvallet
