#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace corvallet {

class NotesCloudClient;
class PlaybackView;
class UserDefaults;
struct PlaybackNotesTabInputs;

// What the playback screen's notes panel reads from the application: the
// settings (the author's name), the shared cloud client its rows act
// through, the open project's still folder and the log.
struct PlaybackNotesPanelServices {
    UserDefaults* defaults = nullptr;
    NotesCloudClient* cloud = nullptr;
    // The open project's still folder, when it has one; unset: none.
    std::function<std::optional<QUrl>()> projectSnapshotsFolder;
    // Writes one log line (level, category, message); unset: nothing.
    std::function<void(const QString& level, const QString& category, const QString& message)> log;
};

// The Notes tab's list on the playback screen `view`: the notes panel over
// the take's notes, its selection and compose request bound to the screen's
// own state, stills looked up beside the take (or in the project's still
// folder) and in the cloud show's folder, and the notes PDF export.
QWidget* makePlaybackNotesPanel(PlaybackView& view, const PlaybackNotesTabInputs& tab,
                                const PlaybackNotesPanelServices& services, QWidget* parent);
// Hands a panel made by makePlaybackNotesPanel new inputs.
void updatePlaybackNotesPanel(PlaybackView& view, QWidget* panel, const PlaybackNotesTabInputs& tab);

}  // namespace corvallet
