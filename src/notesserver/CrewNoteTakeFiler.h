#pragma once

#include "notesserver/NotesServer.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AppLogManager;
class CueManager;
class SerialQueue;
struct NoteEvent;

// Files a crew note whose take no longer records (a phone or a station that
// held it while it was away, across a Stop and a Record or a relaunch) into
// its own take, found by the start its record holds (the take id of
// NotesServer::takeIdOf): into that take's record on disk through the cue
// manager (CueManager::fileNoteInTake, on the take folder's own queue), then
// the still of its moment read from that take's movie and named on it. It
// is held while that take is still being finished or the last run's takes
// are still being recovered, and kept with its wall clock among the show's
// notes without a take, and said, when the take is no longer on this
// computer; never put in another take. Main thread; made shared (its work
// answers only while it lives).
class CrewNoteTakeFiler : public std::enable_shared_from_this<CrewNoteTakeFiler> {
public:
    struct Hooks {
        // The places a take that started at `start` may be, in the order to
        // try (movies, or where a movie would be beside its record); read on
        // the main thread, so no disk is looked at.
        std::function<QStringList(const QDateTime& start)> places;
        // The take that started at `start` was stopped and its record is not
        // on its disk yet.
        std::function<bool(const QDateTime& start)> finishing;
        // Takes the last run left are still to be recovered.
        std::function<bool()> recovering;
        // The show's folder for its notes without a take, and its name.
        std::function<QString()> showFolder;
        std::function<QString()> showName;
        // Whether notes get stills, and the project's still folder.
        std::function<bool()> stillsEnabled;
        std::function<std::optional<QUrl>()> projectSnapshotsFolder;
        AppLogManager* log = nullptr;
    };

    // The places tried for one take, at most.
    static constexpr qsizetype kMostPlaces = 16;

    CrewNoteTakeFiler(CueManager* cues, Hooks hooks);
    ~CrewNoteTakeFiler();
    CrewNoteTakeFiler(const CrewNoteTakeFiler&) = delete;
    CrewNoteTakeFiler& operator=(const CrewNoteTakeFiler&) = delete;

    // NotesServer::TakeNoteFiler.
    void file(const QString& takeId, const NoteEvent& note, NotesServer::TakeNoteTold told);
    // The file that keeps the notes of the take started at `start` whose
    // take is gone: "<show folder>/<show> <start>.json", in the record form.
    QString showNotesFile(const QDateTime& start) const;

private:
    void tryPlace(QStringList places, qsizetype index, QDateTime start, NoteEvent note, NotesServer::TakeNoteTold told);
    void captureStill(const QString& movie, const QDateTime& start, const NoteEvent& note);
    void keepInShow(const QDateTime& start, const NoteEvent& note, NotesServer::TakeNoteTold told);
    void warn(const QString& text) const;

    QPointer<CueManager> m_cues;
    Hooks m_hooks;
    // The show's notes without a take: one folder, one queue.
    std::shared_ptr<SerialQueue> m_showQueue;
};

}  // namespace corvallet
