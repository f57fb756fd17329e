#pragma once

#include "ui/playback/PlaybackTimelineInputs.h"
#include "ui/playback/PlaybackLaneLinks.h"

#include "model/SidecarData.h"
#include "playback/PlaybackScreenRules.h"

#include <QDateTime>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace corvallet {

class AppState;
class AudioSetupManager;
class CueManager;
class FollowShowController;
class NotesCloudClient;
class PlaybackView;
class PlayerManager;
class ProjectManager;
class Scheduler;
class UserDefaults;

// What the recordings list (shown while nothing is loaded) may ask of the
// screen.
struct PlaybackRecordingsListActions {
    std::function<void()> onBrowse;
    std::function<void(const QString& text)> onNotice;
    std::function<void(const QUrl& file)> onLoad;
    std::function<void(const QUrl& file)> onAudioSettings;
    std::function<void(const QUrl& file, double seconds)> onLoadSeeking;
};

// What the playback screen is given: the shared managers (never made by the
// screen) and the neighbours built elsewhere, each a seam that may stay
// empty (the step it stands for is then skipped).
struct PlaybackScreenLinks {
    AppState* appState = nullptr;
    PlayerManager* player = nullptr;
    CueManager* cueManager = nullptr;
    ProjectManager* projectManager = nullptr;
    AudioSetupManager* audioSetup = nullptr;
    UserDefaults* defaults = nullptr;
    // The cloud live-notes client: its queue of notes arriving from the crew.
    NotesCloudClient* notesCloudClient = nullptr;
    // Timed steps (toasts, the deferred start, the availability check);
    // null: the main thread's.
    Scheduler* scheduler = nullptr;
    // Follow Show: the application's one controller, ticked by the player
    // itself (so it fires in the full-screen picture too) together with the
    // interval skip. The screen shows its switch, warning, banner and
    // toasts and tells it of timeline seeks; null: no Follow Show.
    FollowShowController* followShow = nullptr;

    // The timeline view under the picture.
    PlaybackTimelineSeam timeline;
    // The recordings list shown while nothing is loaded; none: a plain
    // "Open Recording" panel.
    std::function<QWidget*(const PlaybackRecordingsListActions& actions, QWidget* parent)> makeRecordingsList;
    // The content of a side-panel tab; none: the tab is empty.
    std::function<QWidget*(PlaybackRightTab tab, PlaybackView& view, QWidget* parent)> makeTabContent;

    // A cue lane's list in the Cues tab (the cue list panel); none: a plain
    // list of the lane whose rows jump the playhead.
    std::function<QWidget*(PlaybackCueLane lane, PlaybackView& view, QWidget* parent)> makeCueLane;

    // The channel routing sheet of an opened file, and the timecode scan of
    // its audio (both started by the load; the scan runs off the main thread).
    std::function<void(const QUrl& file)> openChannelRouting;
    std::function<void(const QUrl& file)> scanAudioForTimecode;
    // The start time from the picture's clock or the audio, once per file.
    std::function<void(const QUrl& file)> detectRecordingStartTime;
    // The crew's cloud notes for the performance, merged into the open take.
    std::function<void(const std::optional<QString>& showCode, const QDateTime& recordingDate)> fetchCloudNotes;
    // Forgets the cloud's refusal of the previous recording's show.
    std::function<void()> clearCloudAccessDenial;
    // Whether a tracking file holds data; any thread (read off the main one).
    std::function<bool(const QString& trackingFile)> trackingFileHasData;

    // After a marker or cuepoint was added or edited: the cloud director
    // page's cuepoints, then its recording details.
    std::function<void()> publishDirectorCuepoints;
    // A still of the recording at a time for a new note or marker; the
    // screen attaches the stored file name when the same recording is still
    // loaded. Answers on the main thread (none: no still).
    std::function<void(const QUrl& movie, const QUuid& note, double time,
                       std::function<void(std::optional<QString> fileName)> done)>
        stillForNote;
    // Opens a project file as the recent-projects list does; none: the
    // project manager reads it in the background.
    std::function<void(const QUrl& project)> openRecentProject;
    // Asks the cloud whether a note may go: none, or the refusal to show.
    std::function<void(const QUuid& note, std::function<void(std::optional<QString> refusal)> done)> deleteCloudNote;
    // The signed-in account's display name (the name a ticked note is done by).
    std::function<std::optional<QString>()> accountUserName;
    // The clip export around a note or a cue (its sheet).
    std::function<void(const NoteEvent& note)> openNoteClipExport;
    std::function<void(const CueEvent& cue)> openCueClipExport;
    // Moves a cuepoint on the timeline (with its undo step and the cloud
    // director's update).
    std::function<void(const QUuid& id, double time)> moveCuepoint;
    // The loop in/out range of the loaded recording as an export request
    // (its metadata read from disk off the main thread, none without).
    std::function<void(const QUrl& source, double in, double out, const std::optional<SidecarData>& metadata)>
        requestInOutClipExport;
    // The one-shot requests of the menus, taken up by the screen (each is
    // cleared first; one that cannot be served is dropped): the session
    // summary sheet, the reports batch, the notes reel, a still at the
    // playhead, online training, the timecode recovery from the audio.
    std::function<void()> showSessionSummary;
    std::function<void()> showGenerateReports;
    std::function<void()> showNotesReel;
    std::function<void()> exportStill;
    std::function<void()> enableTrainer;
    std::function<void()> recoverTimecode;

    // ---- The cue lanes' fire buttons, the stage section, the live-notes
    // banner, remove-and-next and online training (PlaybackLaneLinks.h). ----
    PlaybackLaneLinks lanes;
};

}  // namespace corvallet
