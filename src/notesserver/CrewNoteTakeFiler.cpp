// Crew notes of a take that no longer records: each filed into its own take.

#include "notesserver/CrewNoteTakeFiler.h"

#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/SerialQueue.h"
#include "log/AppLogManager.h"
#include "model/NoteEvent.h"
#include "model/SidecarData.h"
#include "model/SidecarJson.h"
#include "notesserver/NoteSnapshotManager.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace corvallet {

namespace {

constexpr auto kCrewNoteTakesCategory = "notes";

QString crewNoteTakeText(const QDateTime& start)
{
    return QLocale().toString(start.toLocalTime(), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

}  // namespace

CrewNoteTakeFiler::CrewNoteTakeFiler(CueManager* cues, Hooks hooks)
    : m_cues(cues), m_hooks(std::move(hooks)),
      m_showQueue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.crew-notes.show")))
{
}

CrewNoteTakeFiler::~CrewNoteTakeFiler() = default;

void CrewNoteTakeFiler::warn(const QString& text) const
{
    if (m_hooks.log)
        m_hooks.log->warn(QString::fromLatin1(kCrewNoteTakesCategory), text);
}

void CrewNoteTakeFiler::file(const QString& takeId, const NoteEvent& note, NotesServer::TakeNoteTold told)
{
    const std::optional<QDateTime> start = parseSidecarDate(takeId);
    if (!start || !m_cues) {
        told({TakeNoteFiling::Kind::refused,
              QStringLiteral("The take this note names (%1) is not a take this computer can know.").arg(takeId)});
        return;
    }
    if (m_hooks.finishing && m_hooks.finishing(*start)) {
        told({TakeNoteFiling::Kind::held, QStringLiteral("its take is still being finished")});
        return;
    }
    if (m_hooks.recovering && m_hooks.recovering()) {
        told({TakeNoteFiling::Kind::held, QStringLiteral("the takes of the last run are still being recovered")});
        return;
    }
    QStringList places = m_hooks.places ? m_hooks.places(*start) : QStringList{};
    places.removeDuplicates();
    if (places.size() > kMostPlaces)
        places.resize(kMostPlaces);
    tryPlace(std::move(places), 0, *start, note, std::move(told));
}

void CrewNoteTakeFiler::tryPlace(QStringList places, qsizetype index, QDateTime start, NoteEvent note,
                                 NotesServer::TakeNoteTold told)
{
    if (index >= places.size()) {
        keepInShow(start, note, std::move(told));
        return;
    }
    if (!m_cues)
        return;
    const QString movie = places[index];
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    m_cues->fileNoteInTake(
        movie, start, note, std::nullopt,
        [weak, places, index, start, note, told, movie](const CueMetadataWriter::TakeNoteOutcome& outcome) {
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            using Kind = CueMetadataWriter::TakeNoteOutcome::Kind;
            switch (outcome.kind) {
            case Kind::kept:
                told({TakeNoteFiling::Kind::filed, QStringLiteral("Filed in its take, recorded %1 (%2).")
                                                       .arg(crewNoteTakeText(start), QFileInfo(movie).fileName())});
                if (!outcome.note.snapshotFilename)
                    self->captureStill(movie, start, outcome.note);
                return;
            case Kind::otherTake:
            case Kind::noRecord:
                self->tryPlace(places, index + 1, start, note, told);
                return;
            case Kind::failed:
                self->warn(QStringLiteral("A crew note of the take %1 could not be filed in it: %2")
                               .arg(QFileInfo(movie).fileName(), outcome.error));
                told({TakeNoteFiling::Kind::held, QStringLiteral("its take's record could not be written: ") + outcome.error});
                return;
            }
        });
}

void CrewNoteTakeFiler::captureStill(const QString& movie, const QDateTime& start, const NoteEvent& note)
{
    if (m_hooks.stillsEnabled && !m_hooks.stillsEnabled())
        return;
    QPointer<CueManager> cues = m_cues;
    NoteSnapshotManager::capturePlaybackStill(
        QUrl::fromLocalFile(movie), note.id, note.videoTimestamp,
        m_hooks.projectSnapshotsFolder ? m_hooks.projectSnapshotsFolder() : std::nullopt,
        [cues, movie, start, note](std::optional<QString> name) {
            if (cues && name)
                cues->fileNoteInTake(movie, start, note, name, {});
        });
}

QString CrewNoteTakeFiler::showNotesFile(const QDateTime& start) const
{
    const QString folder = m_hooks.showFolder ? m_hooks.showFolder() : QString();
    const QString show = m_hooks.showName ? m_hooks.showName().trimmed() : QString();
    QString stamp = sidecarDateText(start).value_or(QStringLiteral("unknown"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'));
    // The show's name is the user's: no separator of it makes a path.
    QString name = show.isEmpty() ? QStringLiteral("Show") : show;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QDir(folder).filePath(name + QLatin1Char(' ') + stamp + QStringLiteral(".json"));
}

void CrewNoteTakeFiler::keepInShow(const QDateTime& start, const NoteEvent& note, NotesServer::TakeNoteTold told)
{
    const QString file = showNotesFile(start);
    const QString folder = QFileInfo(file).absolutePath();
    const QString showName = m_hooks.showName ? m_hooks.showName() : QString();
    const std::weak_ptr<CrewNoteTakeFiler> weak = weak_from_this();
    // The work keeps the queue: a show folder that hangs past the quit
    // leaves its last write to end on its own.
    m_showQueue->async([queue = m_showQueue, weak, folder, file, showName, start, note, told] {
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
            const std::shared_ptr<CrewNoteTakeFiler> self = weak.lock();
            if (!self)
                return;
            if (!written) {
                self->warn(QStringLiteral("A crew note whose take is gone could not be kept in %1: %2")
                               .arg(file, written.error().message));
                told({TakeNoteFiling::Kind::held,
                      QStringLiteral("its take is no longer on this computer and the show's notes without a take "
                                     "could not be written: ")
                          + written.error().message});
                return;
            }
            const QString text =
                QStringLiteral("The take this note was written in (recorded %1) is no longer on this computer: it "
                               "is kept with its time among the show's notes without a take, in %2.")
                    .arg(crewNoteTakeText(start), file);
            self->warn(QStringLiteral("Crew note \"%1\": %2").arg(note.text.left(60), text));
            told({TakeNoteFiling::Kind::keptInShow, text});
        });
    });
}

}  // namespace corvallet
