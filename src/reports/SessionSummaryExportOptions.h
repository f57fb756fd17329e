#pragma once

#include "model/ShowEvent.h"
#include "statistics/CueTimingTrendRow.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// What a session summary contains and the extras of its header. A plain
// value: every producer sets every field.
struct SessionSummaryExportOptions {
    bool includeEveryLXCue = false;      // the cue list shows the lighting cues only (LX CUES)
    bool includeCueList = false;
    bool includeSnapshots = false;       // cue rows get their thumbnail column
    bool includeNotes = false;
    bool includeEvents = false;
    bool includePositionEvents = false;
    QString companyName;
    QString logoPNGPath;
    std::optional<QByteArray> logoPNGData;
    QString showNumber;
    QList<ShowEvent> showEvents;
    std::optional<QDateTime> scheduledCurtain;  // a late start is measured against it
    QString aiSummary;                          // empty: no summary box
    QList<CueTimingTrendRow> cueTrend;          // empty: no cue timing section
};

}  // namespace corvallet
