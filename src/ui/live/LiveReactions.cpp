/*
 * Ties the live screen's side effects to changes in application state while the screen is shown.
 * attach() runs the wiring's set-up, reports the dock inset once, then registers observers that
 * pass later changes on to the notes, the prompts, the wiring or the screen's callbacks. The
 * connection list doubles as the attached flag, so detach() empties it and a later attach() starts
 * afresh with newly read values.
 */
#include "ui/live/LiveReactions.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "recorder/RecordingManager.h"
#include "ui/live/IntervalProjection.h"
#include "ui/live/LiveNotes.h"
#include "ui/live/LiveScreenWiring.h"
#include "ui/live/LiveViewSettingsKeys.h"
#include "ui/live/MainCueListPrompts.h"

#include <optional>

namespace corvallet {

LiveReactions::LiveReactions(AppState& state, CueManager& cues, RecordingManager& recorder, UserDefaults& defaults,
                             LiveNotes& notes, MainCueListPrompts& prompts, IntervalProjection& intervals,
                             LiveScreenWiring& wiring, Screen screen, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_cues(cues)
    , m_recorder(recorder)
    , m_defaults(defaults)
    , m_notes(notes)
    , m_prompts(prompts)
    , m_intervals(intervals)
    , m_wiring(wiring)
    , m_screen(std::move(screen))
{
}

LiveReactions::~LiveReactions()
{
    // Only the handlers go (with their bag): the wiring may already be gone.
}

bool LiveReactions::storedFlag(const char* key, bool fallback) const
{
    // The fallback counts only when no value is stored: a stored false wins over a default of
    // true.
    return m_defaults.boolValue(QString::fromLatin1(key)).value_or(fallback);
}

// Live mode with the panel shown and no docking choice stored gives 320, because docking defaults
// to true; any other mode, or a hidden panel, gives 0. Without a showCuePanel callback the panel
// counts as hidden.
double LiveReactions::dockInset() const
{
    const bool shown = m_screen.showCuePanel && m_screen.showCuePanel();
    return m_state.modeState() == AppMode::live && shown && storedFlag(LiveViewSettingsKeys::liveCuePanelDocked, true) ? dockedPanelWidth : 0;
}

// The view may call this while nothing is attached; the tracker is then null and the call does
// nothing, since attach() reports the inset itself.
void LiveReactions::cuePanelVisibilityChanged()
{
    if (m_dockInset)
        m_dockInset->check();
}

// Any connection in the list makes isAttached() true, so handlers added from outside through
// observe() must come after this call; added before it, they would make it return without setting
// anything up.
void LiveReactions::attach()
{
    if (isAttached())
        return;
    AppState* state = &m_state;

    // The tick's value is ignored: a change of it is the whole message.
    observe<int>(state, &AppState::encoderRecoveryTickChanged, [state] { return state->encoderRecoveryTick(); },
                 [this](const int&, const int&) {
                     if (m_screen.showCloudSyncToast)
                         m_screen.showCloudSyncToast(QStringLiteral("Recording continued, new file (encoder hiccup)"));
                 });

    // Set-up comes before the observers read their starting values, so a state it changes is taken
    // as the starting point and not as a change.
    m_wiring.onAppearSetUp();

    // The dock inset is reported on appearance and on each change.
    m_dockInset = std::make_shared<LaterChange<double>>([this] { return dockInset(); },
                                                        [this](const double&, const double& inset) {
                                                            m_wiring.reportCueDockInset(inset);
                                                        });
    // The tracker acts only on later changes, so the starting inset has to be reported by hand.
    m_wiring.reportCueDockInset(m_dockInset->last());
    m_connections += connect(state, &AppState::modeStateChanged, this, [this] { m_dockInset->check(); });
    m_connections += connect(&m_defaults, &UserDefaults::changed, this, [this](const QStringList& keys) {
        if (keys.contains(QLatin1String(LiveViewSettingsKeys::liveCuePanelDocked)))
            m_dockInset->check();
    });

    // TimeWarp full screen opens the panel; nothing here ever closes it.
    const auto fullScreenTimeWarp = [state] {
        // Both conditions are read together whichever signal fires. Scrubbing that starts with the
        // full layout already chosen arrives through the first signal below, and a switch to full
        // during scrubbing through the second.
        return state->timeshiftScrubbing() && state->timeWarpLayout() == TimeWarpLayout::full;
    };
    const auto openOnFullScreen = [this](const bool&, const bool& now) {
        if (now && m_screen.animateCuePanel)
            m_screen.animateCuePanel(true);
    };
    observe<bool>(state, &AppState::timeshiftScrubbingChanged, fullScreenTimeWarp, openOnFullScreen);
    observe<bool>(state, &AppState::timeWarpLayoutChanged, fullScreenTimeWarp, openOnFullScreen);

    // A take starting opens the panel when asked to; a take already running
    // when the screen is shown is no start.
    observe<bool>(state, &AppState::isRecordingChanged, [state] { return state->isRecording(); },
                  [this](const bool&, const bool& now) {
                      // The setting is read as the take starts, so changing it during a take has
                      // no effect until the next one.
                      if (now && storedFlag(LiveViewSettingsKeys::liveCuePanelOpenByDefault, false) && m_screen.animateCuePanel)
                          m_screen.animateCuePanel(true);
                  });

    observe<bool>(state, &AppState::showNoteCaptureChanged, [state] { return state->showNoteCapture(); },
                  [this](const bool&, const bool& now) { m_notes.noteCaptureShownChanged(now); });
    observe<bool>(state, &AppState::isRecordingChanged, [state] { return state->isRecording(); },
                  [this](const bool&, const bool& now) { m_notes.recordingChanged(now); });

    RecordingManager* recorder = &m_recorder;
    // Relaying clears the recorder's error; the empty text this leaves is ignored by
    // relayRecordingError().
    observe<QString>(recorder, &RecordingManager::recordingErrorChanged, [recorder] { return recorder->recordingError(); },
                     [this](const QString&, const QString& now) { m_wiring.relayRecordingError(now); });

    CueManager* cues = &m_cues;
    // Only the number of live cues is compared, so an edit that leaves the count as it was does
    // not run the detection.
    observe<qsizetype>(cues, &CueManager::cuesChanged, [cues] { return cues->liveCues().size(); },
                       [this](const qsizetype&, const qsizetype&) { m_prompts.detectMainLightingLists(); });

    // The four triggers of the waiting lighting list question.
    const auto present = [this](const auto&, const auto&) { m_prompts.presentQueuedLightingListChoice(); };
    MainCueListPrompts* prompts = &m_prompts;
    observe<std::optional<MainLightingListChoice>>(prompts, &MainCueListPrompts::queuedLightingListChoiceChanged,
                                                   [prompts] { return prompts->queuedLightingListChoice(); }, present);
    observe<bool>(state, &AppState::isRecordingChanged, [state] { return state->isRecording(); }, present);
    observe<bool>(state, &AppState::isFinalizingRecordingChanged, [state] { return state->isFinalizingRecording(); },
                  present);
    IntervalProjection* intervals = &m_intervals;
    observe<bool>(intervals, &IntervalProjection::showIntervalSuggestChanged,
                  [intervals] { return intervals->showIntervalSuggest(); }, present);
}

// Handlers that others added through observe() sit in the same list and go too; they must be added
// again after the next attach(). The connections go before the tracker because their handlers use
// it without a null check.
void LiveReactions::detach()
{
    if (!isAttached())
        return;
    m_connections.clear();
    m_dockInset.reset();
    m_wiring.onDisappear();
}

}  // namespace corvallet
