// Crew notes of a take that no longer records: each filed into its own take.

#include "app/wiring/AppWiringCrewNoteTakes.h"

#include "app/managers/AppManagers.h"
#include "app/wiring/AppWiringRecovery.h"
#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "log/AppLogManager.h"
#include "model/SidecarData.h"
#include "model/SidecarJson.h"
#include "notesserver/NoteSnapshotManager.h"
#include "notesserver/NotesServer.h"
#include "project/ProjectManager.h"
#include "recording/TakeMarks.h"
#include "ui/live/LiveTakeController.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvallet {

namespace {

constexpr auto kCategory = "notes";
// The places looked at for one take, at most.
constexpr qsizetype kMostPlaces = 16;

bool sameStart(const std::optional<QDateTime>& a, const QDateTime& b)
{
    return a && a->isValid() && std::abs(double(a->msecsTo(b))) <= 1000.0;
}

QString takeText(const QDateTime& start)
{
    return QLocale().toString(start.toLocalTime(), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

struct CrewNoteTakes {
    AppManagers& managers;
    std::function<LiveTakeController*()> takes;
    InterruptedTakeWiring& recovery;
    // The show's notes whose take is gone: one folder, one queue.
    std::shared_ptr<SerialQueue> showQueue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.crew-notes.show"));

    // Where a take that started at `start` may be, in the order tried; no
    // disk is looked at here (each place is read on its folder's queue).
    QStringList placesOf(const QDateTime& start) const
    {
        QStringList places;
        const auto add = [&places](const QString& path) {
            if (!path.isEmpty() && !places.contains(path) && places.size() < kMostPlaces)
                places.append(path);
        };
        for (const RecentRecording& recent : managers.appState().recentRecordings())
            if (recent.url.isLocalFile() && sameStart(recent.recordingDate, start))
                add(recent.url.toLocalFile());
        // The takes left unfinished (on a folder that hung) and those the
        // launch recovered: their start is read from their record.
        for (const QString& marked : TakeMarks::markedTakes(managers.defaults()))
            add(marked);
        for (const QString& recovered : recovery.recoveredThisLaunch())
            add(recovered);
        ProjectManager& project = managers.projectManager();
        if (const std::optional<QUrl> folder = project.projectFolderURL(); folder && folder->isLocalFile())
            for (const ProjectRecording& recording : project.recordings())
                if (sameStart(recording.recordingDate, start) && !recording.relativePath.isEmpty())
                    add(QDir(folder->toLocalFile()).filePath(recording.relativePath));
        return places;
    }

    void file(const QString& takeId, const NoteEvent& note, const NotesServer::TakeNoteTold& told,
              const std::shared_ptr<CrewNoteTakes>& self)
    {
        const std::optional<QDateTime> start = parseSidecarDate(takeId);
        if (!start) {
            told({TakeNoteFiling::Kind::refused,
                  QStringLiteral("The take this note names (%1) is not a take this computer can know.").arg(takeId)});
            return;
        }
        if (LiveTakeController* controller = takes ? takes() : nullptr;
            controller && controller->isFinishingTakeStartedAt(*start)) {
            told({TakeNoteFiling::Kind::held, QStringLiteral("its take is still being finished")});
            return;
        }
        if (recovery.isRecovering()) {
            told({TakeNoteFiling::Kind::held, QStringLiteral("the takes of the last run are still being recovered")});
            return;
        }
        tryPlace(self, placesOf(*start), 0, *start, note, told);
    }

    static void tryPlace(const std::shared_ptr<CrewNoteTakes>& self, const QStringList& places, qsizetype index,
                         const QDateTime& start, const NoteEvent& note, const NotesServer::TakeNoteTold& told)
    {
        if (index >= places.size()) {
            keepInShow(self, start, note, told);
            return;
        }
        const QString movie = places[index];
        const std::weak_ptr<CrewNoteTakes> weak = self;
        self->managers.cueManager().fileNoteInTake(
            movie, start, note, std::nullopt,
            [weak, places, index, start, note, told, movie](const CueMetadataWriter::TakeNoteOutcome& outcome) {
                const std::shared_ptr<CrewNoteTakes> self = weak.lock();
                if (!self)
                    return;
                using Kind = CueMetadataWriter::TakeNoteOutcome::Kind;
                switch (outcome.kind) {
                case Kind::kept:
                    told({TakeNoteFiling::Kind::filed,
                          QStringLiteral("Filed in its take, recorded %1 (%2).")
                              .arg(takeText(start), QFileInfo(movie).fileName())});
                    if (!outcome.note.snapshotFilename)
                        self->captureStill(movie, start, outcome.note);
                    return;
                case Kind::otherTake:
                case Kind::noRecord:
                    tryPlace(self, places, index + 1, start, note, told);
                    return;
                case Kind::failed:
                    self->managers.log().warn(QString::fromLatin1(kCategory),
                                              QStringLiteral("A crew note of the take %1 could not be filed in it: %2")
                                                  .arg(QFileInfo(movie).fileName(), outcome.error));
                    told({TakeNoteFiling::Kind::held,
                          QStringLiteral("its take's record could not be written: ") + outcome.error});
                    return;
                }
            });
    }

    // The still of the note's moment, read from its own take's movie, and
    // named on the note in that take's record.
    void captureStill(const QString& movie, const QDateTime& start, const NoteEvent& note)
    {
        if (!managers.appState().noteSnapshotsEnabled())
            return;
        QPointer<CueManager> cues(&managers.cueManager());
        NoteSnapshotManager::capturePlaybackStill(
            QUrl::fromLocalFile(movie), note.id, note.videoTimestamp, managers.noteSnapshots().projectSnapshotsFolder(),
            [cues, movie, start, note](std::optional<QString> name) {
                if (cues && name)
                    cues->fileNoteInTake(movie, start, note, name, {});
            });
    }

    // A take gone from this computer: the note is kept with its wall clock
    // among the show's notes without a take, one record per take, beside
    // the show file (or in the application's folder for a show without one).
    static void keepInShow(const std::shared_ptr<CrewNoteTakes>& self, const QDateTime& start, const NoteEvent& note,
                           const NotesServer::TakeNoteTold& told)
    {
        ProjectManager& project = self->managers.projectManager();
        const std::optional<QUrl> show = project.projectURL();
        const QString folder =
            QDir(show && show->isLocalFile() ? QFileInfo(show->toLocalFile()).absolutePath()
                                             : AppPaths::applicationSupport())
                .filePath(QStringLiteral("Notes without a take"));
        const QString showName = self->managers.appState().showName();
        QString stamp = sidecarDateText(start).value_or(QStringLiteral("unknown"));
        stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
        const QString file = QDir(folder).filePath((showName.isEmpty() ? QStringLiteral("Show") : showName)
                                                   + QStringLiteral(" ") + stamp + QStringLiteral(".json"));
        const std::weak_ptr<CrewNoteTakes> weak = self;
        // The work keeps the queue: a show folder that hangs past the quit
        // leaves its last write to end on its own.
        self->showQueue->async([queue = self->showQueue, weak, folder, file, showName, start, note, told] {
            SidecarData record;
            if (const Expected<QByteArray> bytes = readRegularFile(file, RegularFileKind::sidecar))
                if (const Expected<SidecarData> read = SidecarData::decode(*bytes, QFileInfo(file).fileName()))
                    record = *read;
            record.showName = showName;
            record.recordingDate = start;
            QList<NoteEvent> notes = record.notes.value_or(QList<NoteEvent>{});
            if (std::none_of(notes.cbegin(), notes.cend(), [&](const NoteEvent& kept) { return kept.id == note.id; }))
                notes.append(note);
            record.notes = notes;
            Expected<void> written =
                makeError(QStringLiteral("notes"), 1, QStringLiteral("the folder %1 could not be made").arg(folder));
            if (QDir().mkpath(folder))
                written = writeSidecarFile(record, file);
            runOnMain([weak, file, start, note, told, written] {
                const std::shared_ptr<CrewNoteTakes> self = weak.lock();
                if (!self)
                    return;
                if (!written) {
                    self->managers.log().error(
                        QString::fromLatin1(kCategory),
                        QStringLiteral("A crew note whose take is gone could not be kept in %1: %2")
                            .arg(file, written.error().message));
                    told({TakeNoteFiling::Kind::held,
                          QStringLiteral("its take is no longer on this computer and the show's notes without a "
                                         "take could not be written: ")
                              + written.error().message});
                    return;
                }
                const QString text =
                    QStringLiteral("The take this note was written in (recorded %1) is no longer on this computer: "
                                   "it is kept with its time among the show's notes without a take, in %2.")
                        .arg(takeText(start), file);
                self->managers.log().warn(QString::fromLatin1(kCategory),
                                          QStringLiteral("Crew note \"%1\": %2").arg(note.text.left(60), text));
                told({TakeNoteFiling::Kind::keptInShow, text});
            });
        });
    }
};

}  // namespace

void wireCrewNoteTakes(AppManagers& managers, std::function<LiveTakeController*()> takes,
                       InterruptedTakeWiring& recovery)
{
    const auto filing = std::make_shared<CrewNoteTakes>(CrewNoteTakes{managers, std::move(takes), recovery});
    managers.notesServer().setTakeNoteFiler(
        [filing](const QString& takeId, const NoteEvent& note, NotesServer::TakeNoteTold told) {
            filing->file(takeId, note, told, filing);
        });
}

}  // namespace corvallet
