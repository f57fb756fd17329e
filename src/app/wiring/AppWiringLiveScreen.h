#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace corvallet {

class AfterTakeChain;
class AppCommands;
class AppLiveScreen;
class AppManagers;
class LiveTakeFiling;
class LiveView;
class ReportHandOff;
class SleepWakeCapture;
class SystemSleepSignals;
class TakeRunTimes;
struct AfterTakeInputs;

// The live recording screen in the running application: its controllers on
// the main window's LiveView, the after-take chain and report hand-off they
// hand each finished take to, the sleep and wake capture the screen's
// start-up wiring registers, and the filing of each take under the name it
// ends with.
// Holds the after-take chain with its report hand-off and the sleep and
// wake capture; the take filing, its run times and the commands are its
// owner's (shared with the take writer's wiring and the menu bar).
class LiveRecordingWiring : public QObject {
public:
    struct Shared {
        std::unique_ptr<AppCommands>& commands;
        std::shared_ptr<LiveTakeFiling>& takeFiling;
        std::shared_ptr<TakeRunTimes>& takeRunTimes;
        // The source of sleep and wake; none: logind on the system bus.
        std::function<std::unique_ptr<SystemSleepSignals>()>& makeSleepSignals;
    };
    LiveRecordingWiring(AppManagers& managers, Shared shared, QObject* parent = nullptr);
    ~LiveRecordingWiring() override;

    // Once per view.
    void attachLiveScreen(LiveView& view);
    AppLiveScreen* liveScreen() const;
    LiveView* liveView() const;
    // None before the first take finished.
    AfterTakeChain* afterTakeChain() const { return m_afterTakeChain.get(); }

private:
    void runAfterTakeChain(const AfterTakeInputs& inputs);
    void registerSleepWakeObservers();
    // The report draft request of the hand-off: its answer text.
    static QCoro::Task<QString> postReportDraft(QString showCode, bool notify, QString accessToken, double startedAt);

    AppManagers& m_managers;
    Shared m_shared;
    std::unique_ptr<ReportHandOff> m_reportHandOff;
    std::unique_ptr<AfterTakeChain> m_afterTakeChain;
    std::unique_ptr<SleepWakeCapture> m_sleepWake;
    // Goes before the capture it signals to.
    std::unique_ptr<SystemSleepSignals> m_sleepSignals;
    QPointer<LiveView> m_liveView;
};

}  // namespace corvallet
