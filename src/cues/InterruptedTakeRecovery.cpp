#include "cues/InterruptedTakeRecovery.h"

#include "cues/AppendedCueMetadata.h"
#include "cues/CueJournal.h"
#include "cues/EmbeddedCueMetadataStore.h"
#include "foundation/AtomicFile.h"
#include "foundation/RegularFile.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "model/SidecarCandidateURLs.h"
#include "model/SidecarData.h"
#include "platform/media/MovieReader.h"
#include "recording/RecordingSettingsKeys.h"

#include "shared-client/TelemetrySink.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace corvallet {

namespace {

// A cue within a millisecond of the end stands on the last picture.
constexpr double kPastEndTolerance = 0.001;

struct InterruptedTakeReporter {
    const InterruptedTakeRecovery::Environment& environment;

    void log(const QString& level, const QString& message) const
    {
        AppLogManager& log = environment.log ? *environment.log : AppLogManager::shared();
        log.log(level, QString::fromLatin1(InterruptedTakeRecovery::kLogCategory), message);
    }
    void report(const QString& level, const QString& kind, const QString& message) const
    {
        log(level, message);
        const QString category = QString::fromLatin1(InterruptedTakeRecovery::kLogCategory);
        if (environment.telemetry)
            environment.telemetry(kind, category, message);
        else
            CorvalletKit::TelemetrySink::shared().record(kind, category, message);
    }
};

// The movie's torn last fragment goes aside, so the cue box can follow its
// last complete one (saves already behind it are kept: they are appended
// again).
Expected<AppendedCueMetadata::TailCut> cutTornTail(const QString& takePath, const InterruptedTakeReporter& reporter)
{
    const QString aside = InterruptedTakeRecovery::tornTailPath(takePath);
    const Expected<AppendedCueMetadata::TailCut> cut = AppendedCueMetadata().cutTornTail(takePath, aside);
    if (cut && cut->movedBytes > 0)
        reporter.log(QStringLiteral("INFO"),
                     QStringLiteral("Auto-recover: moved the torn last fragment of %1 (%2 bytes) to %3")
                         .arg(QFileInfo(takePath).fileName(), QString::number(cut->movedBytes),
                              QFileInfo(aside).fileName()));
    return cut;
}

// Whether the cue box can follow the movie once its tail is cut.
Expected<void> appendableAfter(const Expected<AppendedCueMetadata::TailCut>& cut)
{
    if (!cut)
        return cut.error();
    if (cut->openEnded)
        return makeError(QStringLiteral("file"), 0, QStringLiteral("its last box runs to the end of the file"));
    return {};
}

// The length of the picture that reached the disk; none when unreadable.
std::optional<double> recoveredDuration(const QString& takePath)
{
    const std::optional<double> seconds = MovieReader::durationSeconds(takePath);
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    return seconds;
}

}  // namespace

std::optional<QString> InterruptedTakeRecovery::takeMarker(UserDefaults& defaults)
{
    const QString key = QString::fromLatin1(RecordingSettingsKeys::recordingInProgressPath);
    const std::optional<QString> path = defaults.stringValue(key);
    if (defaults.contains(key))
        defaults.removeObject(key);
    return path;
}

std::optional<InterruptedTakeRecovery::Marker> InterruptedTakeRecovery::takeMarkerWithProject(UserDefaults& defaults)
{
    const QString projectKey = QString::fromLatin1(RecordingSettingsKeys::recordingInProgressProject);
    const std::optional<QVariantMap> noted = defaults.dictionaryValue(projectKey);
    if (defaults.contains(projectKey))
        defaults.removeObject(projectKey);
    const std::optional<QString> take = takeMarker(defaults);
    if (!take)
        return std::nullopt;
    Marker marker;
    marker.take = *take;
    if (noted && noted->value(QStringLiteral("take")).toString() == *take) {
        marker.projectKnown = true;
        const QString project = noted->value(QStringLiteral("project")).toString();
        if (!project.isEmpty())
            marker.project = project;
    }
    return marker;
}

void InterruptedTakeRecovery::noteTakeProject(UserDefaults& defaults, const QString& takePath,
                                              const std::optional<QString>& project)
{
    QVariantMap noted;
    noted.insert(QStringLiteral("take"), takePath);
    noted.insert(QStringLiteral("project"), project.value_or(QString()));
    defaults.set(QString::fromLatin1(RecordingSettingsKeys::recordingInProgressProject), noted);
}

std::optional<QString> InterruptedTakeRecovery::checkedTake(const QString& markedPath)
{
    if (markedPath.isEmpty())
        return std::nullopt;
    const QFileInfo info(markedPath);
    if (!info.exists() || !info.isFile() || info.size() <= 0)
        return std::nullopt;
    return info.absoluteFilePath();
}

std::optional<QString> InterruptedTakeRecovery::pendingInterruptedTake(UserDefaults& defaults)
{
    const std::optional<QString> marked = takeMarker(defaults);
    if (!marked)
        return std::nullopt;
    // The removal reaches the disk before the take is looked at, so a take
    // that crashes this recovery is not offered again.
    defaults.synchronize();
    return checkedTake(*marked);
}

std::optional<QString> InterruptedTakeRecovery::recoverInterruptedTake(UserDefaults& defaults,
                                                                       const Environment& environment)
{
    const std::optional<QString> marked = takeMarker(defaults);
    if (!marked)
        return std::nullopt;
    defaults.synchronize();
    return recoverTake(*marked, environment);
}

std::optional<QString> InterruptedTakeRecovery::recoverInterruptedTake(UserDefaults& defaults)
{
    return recoverInterruptedTake(defaults, Environment{});
}

std::optional<QString> InterruptedTakeRecovery::recoverTake(const QString& markedPath, const Environment& environment)
{
    const std::optional<QString> take = checkedTake(markedPath);
    if (!take)
        return std::nullopt;
    const InterruptedTakeReporter reporter{environment};
    const QFileInfo info(*take);
    const QString name = info.fileName();

    const QString recovery = EmbeddedCueMetadataStore::recoveryURL(*take);
    std::optional<SidecarData> sidecar;
    if (const Expected<QByteArray> read = readRegularFile(recovery, RegularFileKind::sidecar)) {
        if (Expected<SidecarData> decoded = SidecarData::decode(*read, name); decoded && decoded->encodedJSON())
            sidecar = std::move(decoded).value();
    }
    // What arrived after the last recovery write that landed is in the
    // take's journal.
    const QString journal = CueJournal::pathFor(recovery);
    CueJournal::Replay replayed = CueJournal::replay(std::move(sidecar), journal, name);
    sidecar = std::move(replayed.record);
    if (replayed.added > 0)
        reporter.log(QStringLiteral("INFO"), QStringLiteral("Auto-recover: %1 cue(s), note(s) and show event(s) of %2 "
                                                            "taken from its journal")
                                                 .arg(QString::number(replayed.added), name));
    const bool quickTime = info.suffix().toLower() == QStringLiteral("mov");
    if (!sidecar) {
        // A QuickTime take is never modified; any other loses its torn tail
        // here too, so the saves made to it later follow its last complete
        // fragment.
        if (!quickTime) {
            if (const Expected<AppendedCueMetadata::TailCut> cut = cutTornTail(*take, reporter); !cut)
                reporter.report(QStringLiteral("WARN"), QStringLiteral("warning"),
                                QStringLiteral("Auto-recover: could not move the torn tail of %1 aside: %2")
                                    .arg(name, cut.error().message));
        }
        reporter.log(QStringLiteral("INFO"),
                     QStringLiteral("Auto-recovered interrupted recording %1, no recovery sidecar found (video only).")
                         .arg(name));
        return take;
    }

    const QString restored = sidecarCandidateURLs(*take).first();
    const auto writeSidecar = [&]() -> bool {
        const Expected<QByteArray> encoded = sidecar->encodedJSON();
        const Expected<void> written = encoded ? writeFileAtomically(restored, *encoded) : Expected<void>(encoded.error());
        if (!written)
            reporter.report(QStringLiteral("ERROR"), QStringLiteral("error"),
                            QStringLiteral("Auto-recover: sidecar write failed: ") + written.error().message);
        return bool(written);
    };
    // The cues are safe in the sidecar before the movie is touched; the
    // recovery file stays for a later attempt by hand when it cannot be.
    if (!writeSidecar())
        return take;

    // A QuickTime take is never modified: its sidecar carries the cues. Any
    // other has its torn tail moved aside first, so what is measured next is
    // the picture the movie keeps.
    std::optional<Expected<void>> appendable;
    if (!quickTime)
        appendable = appendableAfter(cutTornTail(*take, reporter));
    if (const std::optional<double> duration = recoveredDuration(*take)) {
        // Cues recorded after the last picture that reached the disk are kept
        // at their own times and marked.
        if (const int marked = markCuesPastTheEnd(sidecar->cues, *duration)) {
            reporter.log(QStringLiteral("WARN"),
                         QStringLiteral("Auto-recover: %1 of %2 cues of %3 lie past the movie's end at %4 s; kept and "
                                        "marked as past the end")
                             .arg(QString::number(marked), QString::number(sidecar->cues.size()), name,
                                  QString::number(*duration, 'f', 2)));
            // The sidecar written above keeps every cue; unmarked if this fails.
            writeSidecar();
        }
    }
    if (appendable) {
        const Expected<void> appended = *appendable ? AppendedCueMetadata().append(*sidecar, *take) : appendable->error();
        if (!appended)
            reporter.report(QStringLiteral("WARN"), QStringLiteral("warning"),
                            QStringLiteral("Auto-recover: could not append recovered cues to %1: %2")
                                .arg(name, appended.error().message));
    }
    QFile::remove(journal);
    QFile::remove(recovery);
    reporter.log(QStringLiteral("INFO"),
                 QStringLiteral("Auto-recovered interrupted recording %1, sidecar restored from recovery.").arg(name));
    return take;
}

int InterruptedTakeRecovery::markCuesPastTheEnd(QList<CueEvent>& cues, double pictureEnd)
{
    int marked = 0;
    for (CueEvent& cue : cues) {
        cue.pastMovieEnd = cue.videoTimestamp > pictureEnd + kPastEndTolerance;
        marked += cue.pastMovieEnd ? 1 : 0;
    }
    return marked;
}

QString InterruptedTakeRecovery::tornTailPath(const QString& takePath)
{
    const QFileInfo info(takePath);
    return info.dir().filePath(QLatin1Char('.') + info.fileName() + QStringLiteral(".torn-tail"));
}

}  // namespace corvallet
