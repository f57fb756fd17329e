/*
 * Builds the trailing toolbar row and keeps it in step with the recording state. The constructor
 * creates the widgets once, wires clicks to flags, a request or link callbacks, and connects state
 * and recorder signals to three refresh methods. refreshGroup gathers the inputs, lets
 * ToolbarActionChoice pick the main group and drives one ToolbarItemTransition per group; the
 * other two update the elapsed text and the project settings button. The refresh methods read the
 * current state afresh and take nothing from the signals, so several signals can share one method.
 */
#include "ToolbarMainActionGroup.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "ToolbarItemTransition.h"

#include "NextSessionChip.h"
#include "ProcessingStatusButton.h"
#include "SessionTypePicker.h"
#include "StopControl.h"
#include "ToolbarIconButton.h"
#include "ToolbarPillButton.h"
#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "project/ScheduledRecordingManager.h"
#include "recorder/RecordingManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvallet {

namespace {
// Passing the widget to the constructor installs the layout on it. The margins are zeroed because
// Qt otherwise applies the style's defaults, which would add up across the nested rows.
QHBoxLayout* toolbarActionRow(QWidget* widget, int spacing)
{
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->setAlignment(Qt::AlignVCenter);
    return row;
}
}  // namespace

// The environment and links are copied into members, so the click handlers can use them after the
// constructor's arguments are gone. The recorder is held in a QPointer, which turns null if the
// recorder is destroyed first. An application state is required, while the recorder, the schedule
// and the project manager are each tested before use.
ToolbarMainActionGroup::ToolbarMainActionGroup(const Environment& environment, const ToolbarRowLinks& links,
                                               QWidget* parent)
    : QWidget(parent), m_env(environment), m_links(links), m_recorder(links.recorder)
{
    Q_ASSERT(m_env.appState);
    setObjectName(QStringLiteral("toolbarMainActionGroup"));
    AppState& state = *m_env.appState;
    auto* row = toolbarActionRow(this, 10);
    row->setContentsMargins(0, 0, 14, 0);

    // One group shows at a time, but for the processing group beside the
    // recording group while a take records and an earlier one is still
    // being finished: compact then, so the recording group keeps its room,
    // and before it, so the Stop does not move.
    m_processingButton = new ProcessingStatusButton(state, links.recorder, m_env.cueSnapshots, this);
    // The button serves as its own group, so the compact setting and the transition act on the
    // same widget.
    m_processingGroup = m_processingButton;
    m_processingGroup->setObjectName(QStringLiteral("toolbarProcessingGroup"));
    row->addWidget(m_processingGroup);

    m_recordingGroup = new QWidget(this);
    m_recordingGroup->setObjectName(QStringLiteral("toolbarRecordingGroup"));
    auto* recording = toolbarActionRow(m_recordingGroup, 10);
    m_elapsed = new PlainLabel(m_recordingGroup);
    m_elapsed->setObjectName(QStringLiteral("toolbarElapsedTime"));
    m_elapsed->setFont(Typography::monospacedFont(12, Typography::Weight::Semibold));
    // The fixed width keeps the Note and Stop buttons from shifting as the digits change.
    m_elapsed->setFixedWidth(70);
    m_elapsed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette elapsedPalette = m_elapsed->palette();
    elapsedPalette.setColor(QPalette::WindowText, Palette::red());
    m_elapsed->setPalette(elapsedPalette);
    recording->addWidget(m_elapsed);
    m_addNote = new ToolbarPillButton(QStringLiteral("Note"), QStringLiteral("note.text.badge.plus"), Palette::accent(),
                                      Palette::withOpacity(Palette::accent(), 0.15), m_recordingGroup);
    m_addNote->setObjectName(QStringLiteral("toolbarAddNote"));
    // The N key is handled by the live screen; the button only names it.
    m_addNote->setToolTip(QStringLiteral("Add Note (N)"));
    connect(m_addNote, &QAbstractButton::clicked, this, [this] { addNote(*m_env.appState); });
    recording->addWidget(m_addNote);
    m_stop = new StopControl(state, m_recordingGroup);
    m_stop->setObjectName(QStringLiteral("toolbarStopControl"));
    recording->addWidget(m_stop);
    row->addWidget(m_recordingGroup);

    m_idleGroup = new QWidget(this);
    m_idleGroup->setObjectName(QStringLiteral("toolbarIdleGroup"));
    auto* idle = toolbarActionRow(m_idleGroup, 10);
    m_record = new ToolbarPillButton(QStringLiteral("Record"), QStringLiteral("record.circle"), Palette::white(),
                                     Palette::withOpacity(Palette::white(), 0.08), m_idleGroup);
    m_record->setObjectName(QStringLiteral("toolbarRecord"));
    connect(m_record, &QAbstractButton::clicked, this, [this] { recordFromToolbar(*m_env.appState); });
    idle->addWidget(m_record);
    auto* session = new QWidget(m_idleGroup);
    session->setObjectName(QStringLiteral("toolbarSessionControls"));
    auto* sessionRow = toolbarActionRow(session, 4);
    sessionRow->addWidget(new SessionTypePicker(state, session));
    // Without a schedule the chip is not created at all, and the session type picker stands alone
    // in the row.
    if (links.schedule)
        sessionRow->addWidget(new NextSessionChip(*links.schedule, state.scheduler(), session));
    idle->addWidget(session);
    row->addWidget(m_idleGroup);

    auto* divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("toolbarActionDivider"));
    divider->setFixedSize(1, 20);
    // A plain QWidget does not fill its background unless this is on; the Window colour set below
    // is what gets painted, and without the fill the divider would be invisible.
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Palette::withOpacity(Palette::white(), 0.18));
    divider->setPalette(dividerPalette);
    row->addWidget(divider);

    m_stageVisualizer = new ToolbarIconButton(QStringLiteral("cube.transparent"),
                                              QStringLiteral("Stage Visualizer, 3D PSN/MVR view"), this);
    m_stageVisualizer->setObjectName(QStringLiteral("toolbarStageVisualizer"));
    // The link is tested at the time of the click, so an unset one makes the button do nothing.
    connect(m_stageVisualizer, &QAbstractButton::clicked, this, [this] {
        if (m_links.openWindow)
            m_links.openWindow(QStringLiteral("stage-visualizer"));
    });
    row->addWidget(m_stageVisualizer);

    m_preferences = new ToolbarIconButton(QStringLiteral("gearshape"), QStringLiteral("Settings  Ctrl+,"), this);
    m_preferences->setObjectName(QStringLiteral("toolbarPreferences"));
    connect(m_preferences, &QAbstractButton::clicked, this, [this] {
        if (m_links.openSettings)
            m_links.openSettings();
    });
    row->addWidget(m_preferences);

    // The tooltip starts empty because its text depends on the number of join requests;
    // refreshJoinRequests fills it in at the end of the constructor.
    m_projectSettings = new ToolbarIconButton(QStringLiteral("doc.badge.gearshape"), QString(), this);
    m_projectSettings->setObjectName(QStringLiteral("toolbarProjectSettings"));
    m_projectSettings->setTint(Palette::withOpacity(Palette::white(), 0.55));
    // The root view opens the project settings window when the flag rises.
    connect(m_projectSettings, &QAbstractButton::clicked, this, [this] {
        // With no project manager the click has no effect.
        if (m_env.projectManager)
            m_env.projectManager->setShowProjectSettings(true);
    });
    row->addWidget(m_projectSettings);

    m_fullScreen = new ToolbarIconButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                         QStringLiteral("Fullscreen Overlay  (Esc to exit)"), this);
    m_fullScreen->setObjectName(QStringLiteral("toolbarFullScreen"));
    connect(m_fullScreen, &QAbstractButton::clicked, this,
            [this] { m_env.appState->setIsFullscreenOverlay(true); });
    row->addWidget(m_fullScreen);

    // Each of these signals can change which group shows, so they all lead to the same full
    // re-evaluation. The loop works because the three member pointers have one type; a signal with
    // a different signature needs its own connect call, as the join requests have below.
    for (auto signal : {&AppState::isRecordingChanged, &AppState::isFinalizingRecordingChanged,
                        &AppState::recordingFinalizationTasksChanged})
        connect(&state, signal, this, &ToolbarMainActionGroup::refreshGroup);
    connect(&state, &AppState::pendingJoinRequestsChanged, this, &ToolbarMainActionGroup::refreshJoinRequests);
    // Without a recorder the groups follow the application state alone, and the elapsed time is
    // formatted from zero seconds.
    if (m_recorder) {
        connect(m_recorder, &RecordingManager::isFinalizingChanged, this, &ToolbarMainActionGroup::refreshGroup);
        connect(m_recorder, &RecordingManager::durationChanged, this, &ToolbarMainActionGroup::refreshElapsed);
    }
    // Signals report later changes only, so the present state is applied once by hand. This has to
    // come after the widgets are built, because the refresh methods use them unchecked. The first
    // refreshGroup also creates the transitions, whose first setPresent places each group without
    // animating.
    refreshGroup();
    refreshElapsed();
    refreshJoinRequests();
}

// The note is cleared before the request is raised, so whatever reacts to the request finds no
// text left over from an earlier session.
void ToolbarMainActionGroup::recordFromToolbar(AppState& state)
{
    state.setSessionNote(QString());
    state.raiseRequest(RaisedRequest::record, __FILE__, __LINE__);
}

void ToolbarMainActionGroup::addNote(AppState& state)
{
    state.setShowNoteCapture(true);
}

void ToolbarMainActionGroup::refreshGroup()
{
    const AppState& state = *m_env.appState;
    // One set of inputs feeds both group() and showsProcessing(), so the two decisions rest on the
    // same reading of the state.
    ToolbarActionChoice::Inputs inputs;
    inputs.isFinalizingRecording = state.isFinalizingRecording();
    inputs.recorderFinalizing = m_recorder && m_recorder->isFinalizing();
    inputs.hasFinalizationTasks = !state.recordingFinalizationTasks().isEmpty();
    inputs.isRecording = state.isRecording();
    m_group = ToolbarActionChoice::group(inputs);
    // The transitions are created on the first call and kept, since they hold the progress that a
    // later reversal starts from. The idle one is assigned last, so testing it stands for all
    // three. Each is a child of the group it animates and is deleted with it.
    if (!m_idleTransition) {
        Scheduler& scheduler = m_env.appState->scheduler();
        m_processingTransition = new ToolbarItemTransition(m_processingGroup, scheduler);
        m_recordingTransition = new ToolbarItemTransition(m_recordingGroup, scheduler);
        m_idleTransition = new ToolbarItemTransition(m_idleGroup, scheduler);
    }
    // Compactness depends on the main group, not on whether processing is shown: when recording is
    // the main group the button is already compact before its transition can reveal it.
    m_processingButton->setCompact(m_group == ToolbarActionChoice::Group::recording);
    // Processing has its own test and can therefore be present together with the recording group.
    // The other two compare against the single value m_group, so at most one of them is present;
    // during a change both may still be visible while one fades out. Repeated calls with an
    // unchanged result are ignored by setPresent and do not restart a running transition.
    m_processingTransition->setPresent(ToolbarActionChoice::showsProcessing(inputs));
    m_recordingTransition->setPresent(m_group == ToolbarActionChoice::Group::recording);
    m_idleTransition->setPresent(m_group == ToolbarActionChoice::Group::idle);
    refreshElapsed();
}

// Matching is by pointer to the group widget itself; a child of a group, or another widget, gives
// null.
ToolbarItemTransition* ToolbarMainActionGroup::transitionOf(QWidget* group) const
{
    if (group == m_processingGroup)
        return m_processingTransition;
    if (group == m_recordingGroup)
        return m_recordingTransition;
    if (group == m_idleGroup)
        return m_idleTransition;
    return nullptr;
}

// The recorder may report durations that format to the same text, so the label is touched only
// when the text differs, which avoids needless updates.
void ToolbarMainActionGroup::refreshElapsed()
{
    const QString text = ToolbarActionChoice::elapsedText(m_recorder ? m_recorder->duration() : 0.0);
    if (m_elapsed->text() != text)
        m_elapsed->setText(text);
}

void ToolbarMainActionGroup::refreshJoinRequests()
{
    // The tooltip and the badge come from the same count, so they cannot disagree.
    const int count = static_cast<int>(m_env.appState->pendingJoinRequests().size());
    m_projectSettings->setToolTip(plainToolTip(ToolbarActionChoice::projectSettingsToolTip(count)));
    m_projectSettings->setBadge(ToolbarActionChoice::joinRequestBadge(count));
}

}  // namespace corvallet
