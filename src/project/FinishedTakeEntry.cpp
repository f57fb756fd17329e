/*
 * Builds the project's record of a finished take. The cue lists are first boiled down to facts,
 * and the entry builder then joins these with the take's path, the run times and what it finds on
 * disk: date, size and whether a tracking file exists. No state is kept between calls.
 */
#include "project/FinishedTakeEntry.h"

#include "model/CueKinds.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace corvallet {

FinishedTakeEntry::Facts FinishedTakeEntry::facts(const QList<CueEvent>& cues, const QList<CueEvent>& lightingCues,
                                                  bool hasTimecode)
{
    Facts facts;
    facts.hasCues = !cues.isEmpty();
    facts.hasLXCues = std::any_of(cues.begin(), cues.end(), [](const CueEvent& c) { return isLightingSource(c.source); });
    facts.hasQLabCues =
        std::any_of(cues.begin(), cues.end(), [](const CueEvent& c) { return c.source == CueSource::qlab; });
    facts.hasTimecode = hasTimecode;
    for (const CueEvent& cue : lightingCues)
        facts.lightingCueNumbers.append(cue.cueNumber);
    // The sort must come first because std::unique drops only neighbouring equals: 5, 2, 5 becomes
    // 2, 5, 5 and then 2, 5.
    std::sort(facts.lightingCueNumbers.begin(), facts.lightingCueNumbers.end());
    facts.lightingCueNumbers.erase(std::unique(facts.lightingCueNumbers.begin(), facts.lightingCueNumbers.end()),
                                   facts.lightingCueNumbers.end());
    return facts;
}

QString FinishedTakeEntry::relativePath(const QString& takePath, const std::optional<QUrl>& projectFolder)
{
    const QString filename = QFileInfo(takePath).fileName();
    if (!projectFolder)
        return filename;
    QString prefix = projectFolder->toLocalFile();
    // The closing slash stops a sibling folder from matching: below "/shows/A/", the take
    // "/shows/A/x/t.mov" gives "x/t.mov", while "/shows/AB/t.mov" falls back to "t.mov".
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix.append(QLatin1Char('/'));
    return takePath.startsWith(prefix) ? takePath.mid(prefix.size()) : filename;
}

bool FinishedTakeEntry::hasMeasurement(const ShowRunTimes& runTimes)
{
    return runTimes.totalSeconds.has_value() || !runTimes.actSeconds.isEmpty() || !runTimes.intervalSeconds.isEmpty();
}

ProjectRecording FinishedTakeEntry::entry(const QString& takePath, const std::optional<QUrl>& projectFolder,
                                          const QByteArray& bookmark, const Facts& facts,
                                          const std::optional<ShowRunTimes>& runTimes, const QDateTime& now)
{
    const QFileInfo info(takePath);
    ProjectRecording recording;
    recording.bookmarkData = bookmark;
    recording.relativePath = relativePath(takePath, projectFolder);
    recording.filename = info.fileName();
    recording.hasCues = facts.hasCues;
    recording.hasLXCues = facts.hasLXCues;
    recording.hasQLabCues = facts.hasQLabCues;
    recording.hasTimecode = facts.hasTimecode;
    recording.hasNotes = false;
    // The tracking file lies beside the take. Only the last suffix is cut, so "Show.2.mov" looks
    // for "Show.2_psn.bin".
    const QString tracking = QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral("_psn.bin"));
    recording.hasPosition = QFileInfo::exists(tracking);
    recording.hasMillumin = false;
    recording.hasPixera = false;
    recording.hasDisguise = false;
    // A missing file and an unreadable time both end as an invalid date, so one check picks the
    // fallback. The file's time is stored in UTC; `now` is stored as passed.
    const QDateTime modified = info.exists() ? info.fileTime(QFileDevice::FileModificationTime) : QDateTime();
    recording.date = modified.isValid() ? modified.toUTC() : now;
    recording.size = info.exists() ? info.size() : 0;
    // A late start alone is no measurement, so run times holding nothing else are left out of the
    // entry.
    if (runTimes && hasMeasurement(*runTimes))
        recording.runTimes = runTimes;
    if (!facts.lightingCueNumbers.isEmpty())
        recording.lightingCueNumbers = facts.lightingCueNumbers;
    return recording;
}

QString FinishedTakeEntry::takeNumberText(const std::optional<SessionFilename>& info)
{
    if (!info || info->baseNumber <= 0)
        return {};
    QString text = QString::number(info->baseNumber);
    if (info->letterIndex)
        text += SessionFilename::letterSuffix(*info->letterIndex);
    return text;
}

}  // namespace corvallet
