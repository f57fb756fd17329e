/*
 * Gathers what the notes list needs from the playback screen and passes it to a panel built by
 * functions the application supplies. Each refresh() collects a full set of inputs, compares it
 * with the last set shown and stops if nothing visible changed. The first set that gets through
 * makes the panel, and later ones update it. The note operations in the inputs call back into the
 * screen through a guarded pointer.
 */
#include "ui/playback/PlaybackNotesTab.h"

#include "cloudnotes/NotesCloudClient.h"
#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "ui/playback/PlaybackView.h"

#include <QPointer>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The tables are compared one by one through their accessors. Two absent snapshots are equal, and
// an absent one differs from a present one even if that one's tables are empty.
bool playbackNotesSameDepartments(const std::optional<DepartmentSnapshot>& a, const std::optional<DepartmentSnapshot>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->labels() == b->labels() && a->colors() == b->colors() && a->icons() == b->icons());
}

}  // namespace

// Builds only an empty layout; the panel appears with the first refresh(). The view is kept as a
// plain reference that refresh() uses, so it must still exist whenever refresh() is called.
PlaybackNotesTab::PlaybackNotesTab(PlaybackView& view, Make make, Update update, QWidget* parent)
    : QWidget(parent), m_view(view), m_make(std::move(make)), m_update(std::move(update))
{
    setObjectName(QStringLiteral("playbackNotesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
}

// A take code of "" with a session code of "AB12" gives "AB12"; if both are empty or unset the
// result is nullopt and no folder is looked up.
std::optional<QString> PlaybackNotesTab::cloudShowCode(const std::optional<QString>& takeCode,
                                                       const std::optional<QString>& sessionCode)
{
    if (takeCode && !takeCode->isEmpty())
        return takeCode;
    if (sessionCode && !sessionCode->isEmpty())
        return sessionCode;
    return std::nullopt;
}

// Works with any link missing: without a cue manager there are no notes, names or departments, and
// without a player there is no video URL and no clip export.
PlaybackNotesTabInputs PlaybackNotesTab::inputs(
    PlaybackView& view, const std::function<std::optional<QString>(const QString&)>& cloudSnapshotFolder)
{
    const PlaybackScreenLinks& links = view.links();
    PlaybackNotesTabInputs in;
    const CueManager* cues = links.cueManager;
    const PlayerManager* player = links.player;
    const std::optional<SidecarData> metadata = cues ? cues->sidecarMeta : std::nullopt;
    if (cues)
        for (const NoteEvent& note : cues->notes())
            if (!note.isMarker)
                in.notes.append(note);
    in.videoURL = player ? player->loadedURL() : std::nullopt;
    const std::optional<QString> code =
        cloudShowCode(metadata ? metadata->showCode : std::nullopt,
                      links.notesCloudClient ? links.notesCloudClient->sessionCode() : std::nullopt);
    if (code && cloudSnapshotFolder)
        in.cloudSnapshotDir = cloudSnapshotFolder(*code);
    in.showName = metadata ? metadata->showName : QString();
    in.sessionType = metadata ? metadata->sessionType : QString();
    if (metadata)
        in.departments = DepartmentSnapshot::fromOverrides(metadata->departmentLabels, metadata->departmentColors,
                                                           metadata->departmentIcons);
    // The callbacks are copied into the panel's inputs and may be called after the screen is gone;
    // each then does nothing.
    QPointer<PlaybackView> self(&view);
    in.onSeek = [self](double seconds) {
        if (self)
            self->seekFromPanel(seconds);
    };
    in.onAddNote = [self](const QString& text, NoteCategory category, const std::optional<QString>& author,
                          const std::optional<QString>& role) {
        if (self)
            self->addNote(text, category, author, role);
    };
    in.onSetNoteDone = [self](const QUuid& id, bool done) {
        if (self)
            self->setNoteDone(id, done);
    };
    in.onSaveAnnotation = [self](const QUuid& id, const std::optional<QList<AnnotationShape>>& shapes) {
        if (self)
            self->saveNoteAnnotation(id, shapes);
    };
    in.onShowAnnotation = [self](const NoteEvent& note) {
        if (self)
            self->showNoteAnnotation(note);
    };
    in.onDeleteNote = [self](const QUuid& id) {
        if (self)
            self->deleteNote(id);
    };
    // Decided when the inputs are built, so a file that goes missing later withdraws the export
    // only at the next refresh().
    if (in.videoURL && player && !player->sourceUnavailableMessage())
        in.onExportClip = [self](const NoteEvent& note) {
            if (self)
                self->requestNoteClipExport(note);
        };
    return in;
}

void PlaybackNotesTab::refresh()
{
    if (!m_make)
        return;
    const PlaybackNotesTabInputs in = inputs(m_view, m_view.links().lanes.cloudSnapshotFolder);
    // Functions can't be compared, so the check below uses whether an export callback is set. The
    // other callbacks are always set and need no check.
    const bool exportOffered = bool(in.onExportClip);
    // Handed over only when what the list shows changed (the playhead moves often).
    if (m_filled && in.notes == m_shown.notes && in.videoURL == m_shown.videoURL
        && in.cloudSnapshotDir == m_shown.cloudSnapshotDir && in.showName == m_shown.showName
        && in.sessionType == m_shown.sessionType && exportOffered == m_exportShown
        && playbackNotesSameDepartments(in.departments, m_shown.departments))
        return;
    // Needed besides m_shown: a screen with no take gives inputs equal to the default ones, and
    // without this flag the first refresh() would return before making the panel.
    m_filled = true;
    m_shown = in;
    m_exportShown = exportOffered;
    if (!m_panel) {
        // If this returns null, the panel is asked for again only when the inputs next change. The
        // return below keeps a newly made panel from being updated with the inputs it was just
        // built from.
        m_panel = m_make(in, this);
        if (m_panel)
            layout()->addWidget(m_panel);
        return;
    }
    if (m_update)
        m_update(m_panel, in);
}

}  // namespace corvallet
