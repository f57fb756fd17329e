#pragma once

#include "model/CueKinds.h"
#include "model/CueSource.h"
#include "model/LTCSection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace corvallet {

// One cue as the timecode report lists it.
struct TimecodeReportCue {
    double videoTimestamp = 0;
    QString ltcTimecode;
    bool lighting = false;  // from a lighting console, or of no known source
    QString displayTitle;
    QString cleanLabel;
};

using SectionNameProvider = std::function<std::optional<QString>(const LTCSection&)>;

// The CSV text of a take's timecode report: title, show, session and date
// lines, then one block line per LTC section (in the order given) with the
// lighting cues inside it, ends included. Lines end in a line feed.
QString makeTimecodeReportCSV(const QList<LTCSection>& sections, const SectionNameProvider& sectionName,
                              const QList<TimecodeReportCue>& cues, const QString& showName,
                              const QString& session, const std::optional<QDateTime>& recorded);

// The same from a take's cue records (anything with the cue record's fields).
template <typename Cue>
    requires requires(const Cue& cue) {
        cue.displayTitle();
        cue.cleanLabel();
        cue.source;
    }
QString makeTimecodeReportCSV(const QList<LTCSection>& sections, const SectionNameProvider& sectionName,
                              const QList<Cue>& cues, const QString& showName, const QString& session,
                              const std::optional<QDateTime>& recorded)
{
    QList<TimecodeReportCue> rows;
    rows.reserve(cues.size());
    for (const Cue& cue : cues) {
        const bool lighting = isLightingSource(cue.source);
        rows.append(TimecodeReportCue{cue.videoTimestamp, cue.ltcTimecode, lighting,
                                      lighting ? cue.displayTitle() : QString(),
                                      lighting ? cue.cleanLabel() : QString()});
    }
    return makeTimecodeReportCSV(sections, sectionName, rows, showName, session, recorded);
}

// "45s", "1m 05s", "1h 02m 03s" of rounded seconds; a negative (or not
// finite) length counts as 0.
QString formatDurationShort(double seconds);

}  // namespace corvallet
