#pragma once

#include "foundation/Json.h"
#include "model/CallType.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvallet {

// The verdict on one recorded cue of a practice run. Times are seconds on the
// recording's video timeline.
struct ScoredCall {
    QUuid id;  // the recorded cue's id
    CallType type = CallType::lx;
    double cueNumber = 0;
    double recordedTime = 0;
    std::optional<double> goTime;
    std::optional<double> stbyTime;
    // (goTime - recordedTime) in whole milliseconds, halves away from zero;
    // negative is early; none for a miss.
    std::optional<int> deltaMs;
    CallGrade grade = CallGrade::miss;
    int points = 0;
    bool standbyGood = false;
    std::optional<QString> cueNumberText;

    bool operator==(const ScoredCall&) const = default;

    QJsonObject toJson() const;
    // "goTime", "stbyTime", "deltaMs" and "cueNumberText" may be absent; every
    // other key is required, and "type" and "grade" must be known raw values.
    static ScoredCall readJson(const JsonReader& r);
};

// Totals of one department in a run.
struct CallTypeBreakdown {
    CallType type = CallType::lx;
    int total = 0;
    int good = 0;
    int misses = 0;
    int avgAbsDeltaMs = 0;

    bool operator==(const CallTypeBreakdown&) const = default;

    QJsonObject toJson() const;
    // Every key is required.
    static CallTypeBreakdown readJson(const JsonReader& r);
};

// The result of one practice run. The defaults are those of a fresh run.
struct CallScorecard {
    QList<ScoredCall> calls;  // one per recorded cue, ascending by recordedTime
    int totalScore = 0;
    QString grade = QStringLiteral("\u2014");  // "A".."F"; the dash when the run had no cues
    double accuracyPct = 0;
    int bestStreak = 0;
    int avgAbsDeltaMs = 0;
    int misses = 0;
    int wrongCalls = 0;
    QList<CallTypeBreakdown> byType;
    int videoShownPct = 0;

    bool operator==(const CallScorecard&) const = default;

    QJsonObject toJson() const;
    // Every key may be absent or null and then takes its default.
    static CallScorecard readJson(const JsonReader& r);
};

}  // namespace corvallet
