#pragma once

#include "project/NewShowState.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class AudioSetupManager;
class ProjectManager;

// The new-show wizard's last act: asks where the show file goes, makes the
// fresh document, carries the wizard's choices into it (the audio in use, the
// first track bound to the programme input, a camera chosen while a take
// recorded, the logo, the chosen links, the schedule) and only then writes
// it there, whole, on the project's document queue (a show already at that
// path stays as it was until then); once written it starts the cloud
// follow-up when asked for and closes the window.
// What lies above the project (usage events, the panel, the links, the cloud
// account, the window) comes in as hooks. Main thread.
class NewShowCreation {
public:
    struct Hooks {
        std::function<void()> stopProbe;
        std::function<void(const QString& event, const QVariantMap& properties)> track;
        // Shows the save panel with the proposed file name; none when cancelled.
        std::function<void(const QString& suggestedName, std::function<void(std::optional<QString> path)> chosen)>
            chooseFile;
        // "Replace" or not, for a show file already at the chosen path.
        std::function<bool(const QString& title, const QString& text)> confirmReplace;
        // Asked before the location is checked and again just before the
        // project is replaced; false stops creation.
        std::function<bool()> mayCreate;
        std::function<void()> applyLinkChoices;
        // Makes a camera chosen during a take the selected one, unless a
        // take records now (CameraChoiceHold::applyHeld).
        std::function<void()> applyHeldCamera;
        std::function<void()> createCloudShow;
        std::function<void()> closeWindow;
        // Told when the show is created and written (after the window
        // closed), or that creation stopped (cancelled, refused, or not
        // written).
        std::function<void(bool created)> finished;
    };

    NewShowCreation() = delete;

    static void createShow(const NewShowState& state, ProjectManager& project, AppState& appState,
                           AudioSetupManager& audio, Hooks hooks);

    // The wizard's name trimmed, or "New Show".
    static QString suggestedFileName(const QString& name);
    // The chosen path with ".qvshow" unless it ends in it already.
    static QString showFilePath(const QString& chosen);
    static QString replaceTitle(const QString& path);
    static QString replaceText();
};

}  // namespace corvallet
