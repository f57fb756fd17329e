/*
 * Looks through the places that can hold a recording's cue record and returns the first that
 * serves, or the best of them. A copy that cannot be read or decoded is passed over in favour of
 * the next place, so callers get an empty result and no error. copiesOf and choose work as a pair:
 * the first gathers the copies in a fixed order, the second relies on that order to settle equal
 * cue counts. Nothing is written here; Choice::heals only tells the caller what loading the winner
 * would mean.
 */
#include "cues/CueMetadataReader.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/CueMovieFiles.h"
#include "foundation/RegularFile.h"
#include "model/SidecarCandidateURLs.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace corvallet {

// A file that cannot be read and one that does not decode look the same to the caller: both give
// nothing.
std::optional<SidecarData> CueMetadataReader::readSidecarFile(const QString& path)
{
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::sidecar);
    if (!bytes)
        return std::nullopt;
    Expected<SidecarData> meta = SidecarData::decode(*bytes, QFileInfo(path).fileName());
    if (!meta)
        return std::nullopt;
    return std::move(meta).value();
}

QList<CueMetadataReader::Copy> CueMetadataReader::copiesOf(const QString& videoPath, const CueBackupStore& backups)
{
    QList<Copy> copies;
    {
        const Expected<std::optional<SidecarData>> appended = AppendedCueMetadata().latestVersion(videoPath);
        if (appended && *appended)
            copies.append(Copy{**appended, videoPath, QStringLiteral("the recording"), true, std::nullopt});
    }
    for (const QString& place : sidecarCandidateURLs(videoPath)) {
        if (!QFileInfo::exists(place))
            continue;
        if (auto meta = readSidecarFile(place))
            copies.append(Copy{*meta, place, QFileInfo(place).fileName(), false, std::nullopt});
    }
    // A backup comes last, so it wins in choose only with more cues than each copy left beside it.
    if (const auto backup = backups.bestBackup(videoPath)) {
        if (auto meta = readSidecarFile(backup->url))
            copies.append(Copy{*meta, backup->url, QStringLiteral("a backup (") + backup->summary() + QStringLiteral(")"),
                               false, backup});
    }
    return copies;
}

// An MP4 with 12 cues inside and a sidecar with 40, recorded at the same time, gives the sidecar
// as winner, a homeCueCount of 12 and heals set. Were the sidecar dated an hour later, it would be
// left out and the copy inside would win.
std::optional<CueMetadataReader::Choice> CueMetadataReader::choose(const QList<Copy>& copies, const QString& videoPath)
{
    if (copies.isEmpty())
        return std::nullopt;
    // The copy the recording normally carries: the one inside an MP4, the
    // sidecar of any other movie (which never holds a copy inside). A winner
    // that is not that copy heals; a movie whose sidecar is its only home is
    // not "healed" from that sidecar on every load.
    const bool carriesItsOwn = isMP4Movie(videoPath);
    int inFileCount = 0;
    qsizetype home = -1;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const Copy& c = copies[i];
        // When no copy qualifies, home stays -1 and the count 0, so for an MP4 with nothing
        // inside, a sidecar with a single cue already heals.
        if (carriesItsOwn ? c.inFile : (!c.inFile && !c.backup)) {
            inFileCount = int(c.meta.cues.size());
            home = i;
            break;
        }
    }
    qsizetype reference = -1;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        // A copy inside the movie sets the date even when others hold more cues, as it is the one
        // tied to this very file. An empty one is passed over, leaving the fullest copy to decide.
        if (copies[i].inFile && !copies[i].meta.cues.isEmpty()) {
            reference = i;
            break;
        }
    }
    if (reference < 0) {
        reference = 0;
        for (qsizetype i = 1; i < copies.size(); ++i) {
            if (copies[i].meta.cues.size() > copies[reference].meta.cues.size())
                reference = i;
        }
    }
    const QDateTime referenceDate = copies[reference].meta.recordingDate;
    QList<qsizetype> remaining;
    for (qsizetype i = 0; i < copies.size(); ++i) {
        const QDateTime date = copies[i].meta.recordingDate;
        // A difference of 800 ms stays, 1200 ms is out, in either direction. Without a valid date
        // on both sides, copies match only when both dates are invalid.
        const bool close = date.isValid() && referenceDate.isValid()
            ? std::abs(double(referenceDate.msecsTo(date)) / 1000.0) <= 1.0
            : date.isValid() == referenceDate.isValid();
        // The reference always stays, so the list is never empty and first() below is valid.
        if (i == reference || close)
            remaining.append(i);
    }
    qsizetype winnerIndex = remaining.first();
    for (const qsizetype i : remaining) {
        if (copies[i].meta.cues.size() > copies[winnerIndex].meta.cues.size())
            winnerIndex = i;
    }
    Choice choice;
    choice.winner = copies[winnerIndex];
    choice.homeCueCount = inFileCount;
    // The count is compared again because the home copy may have been dropped for its date: a
    // winner with no more cues than home must not heal it.
    choice.heals = winnerIndex != home && !choice.winner.inFile && inFileCount < int(choice.winner.meta.cues.size());
    return choice;
}

std::optional<SidecarData> CueMetadataReader::sidecarWithCues(const QString& videoPath, const SidecarData& inMovie)
{
    // Nothing returned means that the caller keeps the record it already has, not that reading
    // failed.
    if (!inMovie.cues.isEmpty())
        return std::nullopt;
    for (const QString& place : sidecarCandidateURLs(videoPath)) {
        if (auto meta = readSidecarFile(place); meta && !meta->cues.isEmpty())
            return meta;
    }
    return std::nullopt;
}

std::optional<SidecarData> CueMetadataReader::recordOf(const QString& videoPath,
                                                       const EmbeddedCueMetadataStore& embedded)
{
    const Expected<std::optional<SidecarData>> appended = AppendedCueMetadata().latestVersion(videoPath);
    if (appended && *appended) {
        if (auto better = sidecarWithCues(videoPath, **appended))
            return better;
        // A record without cues is still returned when no sidecar has any, since it may carry
        // notes or waveforms.
        return **appended;
    }
    // An embedded item that reads is final even without cues; the sidecars below are not consulted
    // then.
    if (const Expected<SidecarData> inMovie = embedded.read(videoPath))
        return *inMovie;
    for (const QString& place : sidecarCandidateURLs(videoPath)) {
        if (auto meta = readSidecarFile(place))
            return meta;
    }
    return std::nullopt;
}

std::optional<SidecarData> CueMetadataReader::metadataOnDisk(const QString& videoPath)
{
    const Expected<std::optional<SidecarData>> appended = AppendedCueMetadata().latestVersion(videoPath);
    if (appended && *appended) {
        if (auto better = sidecarWithCues(videoPath, **appended))
            return better;
        return **appended;
    }
    for (const QString& place : sidecarCandidateURLs(videoPath)) {
        if (!QFileInfo::exists(place))
            continue;
        if (auto meta = readSidecarFile(place))
            return meta;
    }
    return std::nullopt;
}

std::optional<QString> CueMetadataReader::findLooseCueJSON(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (!dir.exists())
        return std::nullopt;
    // Entries come unsorted, so when several files match, whichever the directory lists first is
    // returned.
    const QStringList entries = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& entry : entries) {
        // Built from the bare name just to split it; the disk is not consulted. The suffix is
        // compared without regard to case, the stem with it.
        const QFileInfo info(entry);
        if (info.suffix().toLower() != QLatin1String("json"))
            continue;
        // Drops only the last suffix, so a movie name with dots still matches: "Show.v2.json"
        // gives "Show.v2".
        const QString stem = info.completeBaseName();
        if (stem == name || stem == name + QStringLiteral("_cues")
            || (stem.startsWith(name) && stem.contains(QStringLiteral("_cues"))))
            return dir.filePath(entry);
    }
    return std::nullopt;
}

// Unlike recordOf, passes over every copy without cues, the embedded item included, and goes on to
// the next place. An empty list therefore means that no readable copy holds cues.
QList<CueEvent> CueMetadataReader::storedCues(const QString& moviePath)
{
    const Expected<std::optional<SidecarData>> appended = AppendedCueMetadata().latestVersion(moviePath);
    if (appended && *appended && !(*appended)->cues.isEmpty())
        return (*appended)->cues;
    if (const Expected<SidecarData> embedded = EmbeddedCueMetadataStore().read(moviePath);
        embedded && !embedded->cues.isEmpty())
        return embedded->cues;
    for (const QString& place : sidecarCandidateURLs(moviePath)) {
        const Expected<QByteArray> bytes = readRegularFile(place, RegularFileKind::sidecar);
        if (!bytes)
            continue;
        if (const Expected<SidecarData> meta = SidecarData::decode(*bytes, QFileInfo(place).fileName());
            meta && !meta->cues.isEmpty())
            return meta->cues;
    }
    return {};
}

}  // namespace corvallet
