#pragma once

#include "ui/environment/Environment.h"
#include "ui/mainwindow/ToolbarActionChoice.h"
#include "ui/mainwindow/ToolbarRowLinks.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace corvallet {

class ToolbarItemTransition;

class ProcessingStatusButton;
class StopControl;
class ToolbarIconButton;
class ToolbarPillButton;

// The toolbar's trailing group: the elapsed time, "Note" and the stop control
// while a take records, the processing button while a take is being finished
// (beside the recording's while the next take already records), otherwise
// "Record" with the session controls; then a divider and
// the stage visualiser, preferences, project settings and full-screen
// buttons. Its buttons raise requests and flags on the application state;
// the live screen and the root view act on them.
class ToolbarMainActionGroup : public QWidget {
    Q_OBJECT

public:
    ToolbarMainActionGroup(const Environment& environment, const ToolbarRowLinks& links, QWidget* parent = nullptr);

    // The main group shown (the processing group may show beside it).
    ToolbarActionChoice::Group shownGroup() const { return m_group; }
    QWidget* processingGroup() const { return m_processingGroup; }
    QWidget* recordingGroup() const { return m_recordingGroup; }
    QWidget* idleGroup() const { return m_idleGroup; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    ToolbarPillButton* recordButton() const { return m_record; }
    ToolbarPillButton* addNoteButton() const { return m_addNote; }
    StopControl* stopControl() const { return m_stop; }
    ToolbarIconButton* stageVisualizerButton() const { return m_stageVisualizer; }
    ToolbarIconButton* preferencesButton() const { return m_preferences; }
    ToolbarIconButton* projectSettingsButton() const { return m_projectSettings; }
    ToolbarIconButton* fullScreenButton() const { return m_fullScreen; }
    // How each of the three groups comes and goes (scale and fade).
    ToolbarItemTransition* transitionOf(QWidget* group) const;

    // The actions of the group's buttons.
    static void recordFromToolbar(AppState& state);
    static void addNote(AppState& state);

private:
    void refreshGroup();
    void refreshElapsed();
    void refreshJoinRequests();

    Environment m_env;
    ToolbarRowLinks m_links;
    QPointer<RecordingManager> m_recorder;
    ToolbarActionChoice::Group m_group = ToolbarActionChoice::Group::idle;
    QWidget* m_processingGroup = nullptr;
    ProcessingStatusButton* m_processingButton = nullptr;  // the processing group
    QWidget* m_recordingGroup = nullptr;
    QWidget* m_idleGroup = nullptr;
    QLabel* m_elapsed = nullptr;
    ToolbarPillButton* m_record = nullptr;
    ToolbarPillButton* m_addNote = nullptr;
    StopControl* m_stop = nullptr;
    ToolbarIconButton* m_stageVisualizer = nullptr;
    ToolbarIconButton* m_preferences = nullptr;
    ToolbarIconButton* m_projectSettings = nullptr;
    ToolbarIconButton* m_fullScreen = nullptr;
    ToolbarItemTransition* m_processingTransition = nullptr;
    ToolbarItemTransition* m_recordingTransition = nullptr;
    ToolbarItemTransition* m_idleTransition = nullptr;
};

}  // namespace corvallet
