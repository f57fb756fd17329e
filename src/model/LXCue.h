#pragma once

#include "foundation/Json.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvallet {

// A lighting cue as received from a console, before it is stamped on a take.
struct LXCue {
    qint64 page = 0;
    double cueNumber = 0;
    QString label{};
    std::optional<qint64> ma3SequenceNumber{};
    std::optional<qint64> eosCueList{};
    std::optional<QString> ma3SequenceName{};
    std::optional<double> cueDuration{};  // seconds, when the console sent one

    bool operator==(const LXCue&) const = default;

    // "12.5 - Blackout", "12.5", or an en dash for cue 0 without label.
    QString displayText() const;
    // As displayText, but "Q12.5" for a numbered cue without label.
    QString qDisplayText() const;

    // Stored values are taken as they are: nothing is cleaned or clamped.
    QJsonObject toJson() const;
    static LXCue readJson(const JsonReader& r);
    static Expected<LXCue> fromJson(const QJsonObject& object);
};

// A cue from the values a console sent: page at least 1, a finite cue number
// within ±1e9 (0 otherwise), the label made one clean line; the sequence,
// list, name and duration pass through as given.
LXCue makeLXCue(qint64 page, double cueNumber, const QString& label, std::optional<qint64> ma3SequenceNumber,
                std::optional<qint64> eosCueList, const std::optional<QString>& ma3SequenceName,
                std::optional<double> cueDuration);

}  // namespace corvallet
