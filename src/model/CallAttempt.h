#pragma once

#include "foundation/Expected.h"
#include "foundation/Json.h"
#include "model/CallScorecard.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace corvallet {

// One finished practice run as stored in the project document's
// "callAttempts" (the date as seconds since 2001 like every project date).
struct CallAttempt {
    QUuid id;
    // The practised recording's file name without its extension; "—" when
    // no recording was loaded.
    QString recordingID;
    QDateTime date;
    QString caller;
    // "audio-only" when the video was hidden, then "hints-off".
    QStringList modifiers;
    CallScorecard scorecard;

    bool operator==(const CallAttempt&) const = default;

    QJsonObject toJson() const;
    // Every key is required.
    static CallAttempt readJson(const JsonReader& r);
    static Expected<CallAttempt> fromJson(const QJsonObject& object);
};

// The stored attempts that read; one that does not is left out (and kept as
// it stands by the project, which stores them as raw objects).
QList<CallAttempt> readCallAttempts(const QList<QJsonObject>& objects);

}  // namespace corvallet
