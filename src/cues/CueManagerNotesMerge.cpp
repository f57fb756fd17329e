// Notes saved by other stations into the same movie on a shared drive: merged
// three ways before each append (on the metadata queue, under a lock
// directory beside the movie), and picked up while a recording is reviewed.

#include "cues/CueManager.h"

#include "cues/MergeNotesThreeWay.h"
#include "foundation/MainThread.h"
#include "foundation/SharedFileLock.h"
#include "cues/CueMovieFiles.h"
#include "cues/CueLog.h"
#include "foundation/PathNames.h"


namespace corvallet {

// A save's merge took notes from the disk. The notes here may have changed
// since it was asked for, so the merged list is not simply taken over: the
// changes the merge brought in (from `base`, the list it started from, to
// `remote`) are merged into the notes as they are now.
void CueManager::reconcileNotes(const QList<NoteEvent>& base, const QList<NoteEvent>& remote)
{
    setNotes(mergeNotesThreeWay(base, m_notes, remote).merged);
    mirrorNotes();
}

void CueManager::pickUpRemoteNoteChanges(std::function<void(int changes)> done)
{
    if (holdingLiveTake || !mergeBase || !metadataVideoURL || !isMP4Movie(*metadataVideoURL)) {
        if (done)
            runOnMain(this, [done] { done(0); });
        return;
    }
    CueMetadataWriter::PickUpRequest request;
    request.movie = *metadataVideoURL;
    request.notes = {*mergeBase, diskStamp};
    request.generation = m_metadataGeneration;
    const quint64 generation = m_metadataGeneration;
    const QString movie = request.movie;
    m_writer.pickUp(std::move(request), [this, generation, movie, done = std::move(done)](
                                            const std::optional<CueMetadataWriter::PickUpOutcome>& outcome) {
        const auto answer = [&] {
            if (!outcome || generation != m_metadataGeneration)
                return 0;
            const NoteMergeResult result = mergeNotesThreeWay(outcome->base, m_notes, outcome->remote);
            diskStamp = outcome->stamp;
            mergeBase = outcome->remote;
            const int removed = std::max<int>(0, int(m_notes.size() - result.merged.size()));
            const int changes = result.taken + removed;
            if (changes < 1)
                return 0;
            setNotes(result.merged);
            mirrorNotes();
            cuelog::info(cuelog::kMetadataCategory, QStringLiteral("Picked up %1 note change(s) saved by another station in %2")
                                               .arg(QString::number(changes), fileInFolderText(movie)));
            return changes;
        }();
        if (done)
            done(answer);
    });
}

}  // namespace corvallet
