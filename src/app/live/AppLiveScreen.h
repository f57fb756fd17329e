#pragma once

#include "app/links/MakeOverlayState.h"
#include "model/IntervalCandidate.h"
#include "ui/live/LiveTakeController.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AppManagers;
class AutoReportSender;
class AppTimeWarpBuffer;
class AppTimeWarpCoordinator;
class CameraLiveCapture;
class IntervalProjection;
class LiveNotes;
class LiveReactions;
class LiveScreenWiring;
class LiveView;
class MainCueListPrompts;
class OverlayView;
class SheetPresenter;
struct AfterTakeInputs;

// The live recording screen's controllers in the running application, built
// from the managers on the one LiveView of the main window and owned by it:
// the take controller (the screen's child), the notes and markers, the main
// cue list prompts, the interval suggestions, the start-up wiring with the
// camera's capture side and the change handlers. Links them to each other
// and to the screen: the record, stop and flag requests reach the take
// controller, a flag adds a marker, a finished take goes to the after-take
// chain, the player loads it, the wiring's storage check, automatic restart
// and sleep and wake registration reach their owners, and the handlers are
// attached when the screen is shown. Main thread.
class AppLiveScreen : public QObject {
    Q_OBJECT
public:
    // What the application gives beyond the managers; any may be empty.
    struct Links {
        // The after-take chain of the application (it outlives the screen).
        std::function<void(AfterTakeInputs)> runAfterTakeChain;
        // Connects the sleep and wake observers (once per process).
        std::function<void()> registerSleepWakeObservers;
        // Detects interval candidates in a finished take's cues and running time.
        std::function<QList<IntervalCandidate>(const QList<CueEvent>& cues, double runningSeconds)>
            detectIntervals;
        // When the cloud live-notes session's last recording started (seconds
        // since 1970), for the session-complete bar's report draft.
        std::function<std::optional<double>()> lastRecordingStartedAtEpoch;
        // The show-control and tracking links' share of the overlay.
        OverlayLinks overlayLinks;
    };

    AppLiveScreen(AppManagers& managers, LiveView& view, Links links);
    ~AppLiveScreen() override;

    LiveTakeController* takeController() const { return m_controller; }
    LiveNotes& notes() const { return *m_notes; }
    MainCueListPrompts& prompts() const { return *m_prompts; }
    IntervalProjection& intervals() const { return *m_intervals; }
    LiveScreenWiring& wiring() const { return *m_wiring; }
    LiveReactions& reactions() const { return *m_reactions; }
    // Sends the screen's automatic report e-mails and holds the daily one for
    // as long as the screen lives.
    AutoReportSender& autoReportSender() const { return *m_autoReportSender; }
    // The screen's TimeWarp neighbours over the application's coordinator.
    AppTimeWarpCoordinator* timeWarpCoordinator() const { return m_timeWarpCoordinator; }
    AppTimeWarpBuffer* timeWarpBuffer() const { return m_timeWarpBuffer; }

    // What the after-take chain gets of a take the controller finished.
    static AfterTakeInputs afterTakeInputs(const LiveTakeController::FinishedTake& take);

    // The interval candidates of a finished take, offered on the sheet.
    void suggestIntervals(const QList<CueEvent>& cues, double runningSeconds);

    // The screen is shown (the first time; later calls do nothing): the
    // request observers, the storage check and the change handlers start.
    // Also run by the application when it comes up without showing a window.
    void appear();
    // The screen goes: a crash-restart wait ends without a take.
    void disappear();

    // The overlay state of this instant, from the managers and the links.
    OverlayState currentOverlayState() const;
    // A show name being typed over the picture is stored (the show then has
    // a change to save): the quit does this before it asks about changes.
    void storeTypedShowName();
    // The links, cue list and feeds whose changes repaint overlay widgets.
    static void watchOverlayNeighbours(OverlayView& overlay, AppManagers& managers);
    // Builds the overlay state and hands it to the recorder.
    void refreshOverlaySnapshot();

private:
    // The output badges while RTMP streams or NDI sends; none otherwise.
    void refreshOutputBadges();

    AppManagers& m_managers;
    QPointer<LiveView> m_view;
    Links m_links;
    QPointer<LiveTakeController> m_controller;
    std::unique_ptr<CameraLiveCapture> m_capture;
    std::unique_ptr<LiveNotes> m_notes;
    std::unique_ptr<IntervalProjection> m_intervals;
    std::unique_ptr<MainCueListPrompts> m_prompts;
    std::unique_ptr<LiveScreenWiring> m_wiring;
    std::unique_ptr<LiveReactions> m_reactions;
    QPointer<SheetPresenter> m_noteSheet;
    QPointer<SheetPresenter> m_setupSheet;
    QPointer<SheetPresenter> m_intervalSheet;
    std::unique_ptr<AutoReportSender> m_autoReportSender;
    QPointer<OverlayView> m_overlay;
    bool m_appeared = false;
    AppTimeWarpCoordinator* m_timeWarpCoordinator = nullptr;
    AppTimeWarpBuffer* m_timeWarpBuffer = nullptr;
};

}  // namespace corvallet
