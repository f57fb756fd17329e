#pragma once

#include "library/LibraryRecording.h"
#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "playback/LiveNotesAccessBanner.h"
#include "playback/OnlineTrainingRequest.h"
#include "ui/playback/PlaybackNotesPanel.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace corvallet {

class UndoManager;

class PlaybackView;
struct PlaybackNotesTabInputs;
struct PlaybackReportBatchInputs;
struct PlaybackSummarySheetInputs;

// What the side panel's cue lanes, the stage section, the live-notes banner,
// remove-and-next and the online training request need from the rest of the
// application. Each entry may stay empty: the action it stands for is then
// not offered (or, for a fire button, not shown).
struct PlaybackLaneLinks {
    // One cue fired on request from a lane's button (the Follow Show
    // controller's per-cue operations; each asks the output gate itself).
    std::function<void(const CueEvent& cue)> fireLightingCueNow;
    std::function<void(const CueEvent& cue)> fireQLabCueNow;
    std::function<void(const CueEvent& cue)> fireQLabCueByNumberNow;
    std::function<void(const CueEvent& cue)> fireMilluminCueNow;
    std::function<void(const CueEvent& cue)> firePixeraCueNow;
    std::function<void(const CueEvent& cue)> fireDisguiseCueNow;
    // The console output is on; some QLab link (main or extra) is connected.
    std::function<bool()> consoleOutEnabled;
    std::function<bool()> qlabAnyLinkConnected;
    // Progress (0 to 1) of running QLab cues by their unique ID.
    std::function<QHash<QString, double>()> qlabProgressByUID;
    // Rebuilds the loaded take's waveform.
    std::function<void()> rebuildWaveform;

    // The cuepoint export menu shown in the cuepoints lane's header while
    // the take has cuepoints (exports them as a cue list).
    std::function<QWidget*(PlaybackView& view, QWidget* parent)> makeCuepointExportMenu;

    // The Notes tab's list: the screen builds its notes panel over these
    // services (PlaybackNotesPanel.h); none: no list. A stand-in list made
    // once, then given new inputs, takes its place when set.
    std::optional<PlaybackNotesPanelServices> notesPanel;
    std::function<QWidget*(const PlaybackNotesTabInputs& inputs, QWidget* parent)> makeNotesPanel;
    std::function<void(QWidget* panel, const PlaybackNotesTabInputs& inputs)> updateNotesPanel;
    // The still folder of a cloud show code.
    std::function<std::optional<QString>(const QString& showCode)> cloudSnapshotFolder;

    // The window's undo list (remove-and-next registers its undo there).
    std::function<UndoManager*()> undoManager;

    // The cloud's refusal of the open take's show, the account and the two
    // ways out of the banner; `requestAccess` answers with a text for the user.
    std::function<std::optional<CloudAccessDenial>()> cloudAccessDenial;
    std::function<bool()> isSignedIn;
    std::function<void()> signIn;
    std::function<void(const QString& showCode, std::function<void(const QString& answer)> done)> requestAccess;

    // The stage review panel for a take with tracking data: compact in the
    // side panel, full size in the main column in place of the picture
    // while the stage is expanded. Unset: no tracking services (only the
    // side panel's header shows, and the picture stays).
    std::function<QWidget*(PlaybackView& view, bool compact, QWidget* parent)> makeStagePanel;
    // The tracking playback has a track file loaded for the open take.
    std::function<bool()> trackingLoaded;
    // Opens the stage visualiser's own window.
    std::function<void()> openStageVisualizer;

    // The session summary and reports sheets, opened with the take's data;
    // the library's recordings give the take its run label.
    std::function<void(const PlaybackSummarySheetInputs& inputs)> openSessionSummary;
    std::function<void(const PlaybackReportBatchInputs& inputs)> openGenerateReports;
    std::function<QList<LibraryRecording>()> libraryRecordings;
    // The notes reel sheet with every note, marker and cuepoint of the take,
    // its file and its show's name (empty without metadata).
    std::function<void(const QList<NoteEvent>& notes, const QUrl& video, const QString& showName)> openNotesReel;

    // The trainer client's token mint and the account's access token.
    OnlineTrainingRequest::Mint mintTrainingToken;
    std::function<std::optional<QString>()> accessToken;
};

}  // namespace corvallet
