/*
 * Builds a take's content flags from two sources: the cue document already in memory, scanned once
 * per flag group, and one existence check on disk for the position file. The document part stands
 * by itself, so the full summary only adds the disk check on top of it.
 */
#include "library/TakeContentSummary.h"

#include "model/SidecarData.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <initializer_list>

namespace corvallet {

namespace {

bool takeContentAnyCueFrom(const SidecarData& document, std::initializer_list<CueSource> sources)
{
    return std::any_of(document.cues.begin(), document.cues.end(), [&](const CueEvent& cue) {
        return std::find(sources.begin(), sources.end(), cue.source) != sources.end();
    });
}

}  // namespace

QString TakeContentSummary::positionFilePath(const QString& moviePath)
{
    // For "/takes/Show 1.2.mov" this gives "/takes/Show 1.2_psn.bin".
    const QFileInfo movie(moviePath);
    // The stem drops only the last extension ("Show 1.2.mov" keeps "Show 1.2").
    return movie.dir().filePath(movie.completeBaseName() + QStringLiteral("_psn.bin"));
}

TakeContentSummary TakeContentSummary::of(const std::optional<SidecarData>& document, const QString& moviePath)
{
    TakeContentSummary summary = document ? ofDocument(*document) : TakeContentSummary();
    summary.hasPosition = QFileInfo::exists(positionFilePath(moviePath));
    return summary;
}

TakeContentSummary TakeContentSummary::ofDocument(const SidecarData& document)
{
    TakeContentSummary summary;
    summary.hasCues = !document.cues.isEmpty();
    // One cue of a listed source is enough and the flags are independent: a document with one eos
    // and one qlab cue sets both hasLXCues and hasQLabCues.
    summary.hasLXCues = takeContentAnyCueFrom(
        document, {CueSource::grandMA3, CueSource::grandMA2, CueSource::eos, CueSource::unknown});
    summary.hasQLabCues = takeContentAnyCueFrom(document, {CueSource::qlab});
    summary.hasMillumin = takeContentAnyCueFrom(document, {CueSource::millumin});
    summary.hasPixera = takeContentAnyCueFrom(document, {CueSource::pixera});
    summary.hasDisguise = takeContentAnyCueFrom(document, {CueSource::disguise});
    // An absent segment list and an empty one both give false.
    summary.hasTimecode = document.timecodeSegments && !document.timecodeSegments->isEmpty();
    return summary;
}

}  // namespace corvallet
