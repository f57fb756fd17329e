#pragma once

#include "model/CueEvent.h"
#include "model/CueSource.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace corvallet::test {

// An Eos cue of a trainer test's take: `number` at `time` seconds into it.
inline CueEvent trainerTakeCue(double time, double number)
{
    CueEvent event;
    event.id = QUuid::createUuid();
    event.videoTimestamp = time;
    event.cueNumber = number;
    event.source = CueSource::eos;
    event.ltcTimecode = QStringLiteral("01:00:00:00");
    event.wallClockTime = QDateTime::currentDateTimeUtc();
    return event;
}

}  // namespace corvallet::test
