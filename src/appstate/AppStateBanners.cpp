// AppState: top banners, the launch port toast, the finalisation list, the
// recent recordings (kept by RecentRecordingsStore) and the wall clock.
#include "appstate/AppState.h"

#include "foundation/Clock.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace corvallet {

// ---- Top banners ----

void AppState::showTopBanner(const QString& message, bool warning, double seconds)
{
    if (m_topBanner) {
        waitingTopBanners.append(WaitingTopBanner{message, warning, seconds});
        return;
    }
    presentTopBanner(message, warning, false, seconds);
}

void AppState::presentTopBanner(const QString& message, bool warning, bool failure, double seconds)
{
    const TopBanner banner{QUuid::createUuid(), message, warning, failure};
    setTopBanner(banner);
    const QUuid id = banner.id;
    scheduleOnMain(seconds, [id](AppState& state) { state.expireTopBanner(id); });
}

void AppState::expireTopBanner(const QUuid& bannerId)
{
    if (m_topBanner && m_topBanner->id == bannerId)
        setTopBanner(std::nullopt);
    if (!m_topBanner && !waitingTopBanners.isEmpty()) {
        const WaitingTopBanner next = waitingTopBanners.takeFirst();
        presentTopBanner(next.message, next.warning, false, next.seconds);
    }
}

// ---- Launch port toast ----

void AppState::presentLaunchPortToast(const LaunchPortToast& toast)
{
    setLaunchPortToast(toast);
    const QUuid id = toast.id;
    scheduleOnMain(LaunchPortToast::lifetimeSeconds, [id](AppState& state) { state.expireLaunchPortToast(id); });
}

void AppState::checkLaunchPorts(const QList<PortConflict>& conflicts)
{
    if (const auto toast = LaunchPortToast::forConflicts(conflicts))
        presentLaunchPortToast(*toast);
}

void AppState::expireLaunchPortToast(const QUuid& toastId)
{
    if (m_launchPortToast && m_launchPortToast->id == toastId)
        setLaunchPortToast(std::nullopt);
}

// ---- Finalisation ----

void AppState::beginFinalizationTasks(bool includeSummary)
{
    QList<RecordingFinalizationTask> tasks;
    for (RecordingFinalizationTaskKind kind : allCases<RecordingFinalizationTaskKind>()) {
        if (kind == RecordingFinalizationTaskKind::exportSummary && !includeSummary)
            continue;
        tasks.append(RecordingFinalizationTask{kind, RecordingFinalizationTaskStatus::pending, std::nullopt});
    }
    setRecordingFinalizationTasks(tasks);
    setShowRecordingFinalizationDetails(false);
}

void AppState::updateFinalizationTask(RecordingFinalizationTaskKind kind, RecordingFinalizationTaskStatus status,
                                      const std::optional<QString>& detail)
{
    QList<RecordingFinalizationTask> tasks = m_recordingFinalizationTasks;
    for (RecordingFinalizationTask& task : tasks) {
        if (task.kind == kind) {
            task.status = status;
            task.detail = detail;
            setRecordingFinalizationTasks(tasks);
            return;
        }
    }
}

bool AppState::hasUnfinishedFinalizationTasks() const
{
    return std::any_of(m_recordingFinalizationTasks.begin(), m_recordingFinalizationTasks.end(),
                       [](const RecordingFinalizationTask& task) {
                           return task.status == RecordingFinalizationTaskStatus::pending
                               || task.status == RecordingFinalizationTaskStatus::active;
                       });
}

// ---- Recent recordings ----

void AppState::loadRecentRecordings()
{
    m_recentRecordings.load();
}

void AppState::saveRecentRecordings()
{
    m_recentRecordings.save();
}

void AppState::addRecentRecording(const QUrl& url, const std::optional<QString>& showName,
                                  const std::optional<QDateTime>& recordingDate)
{
    m_recentRecordings.add(url, showName, recordingDate);
}

// ---- Wall clock ----

void AppState::startWallClock()
{
    if (m_clockTimer)
        return;
    m_clockTimer = std::make_unique<QTimer>();
    m_clockTimer->setTimerType(Qt::PreciseTimer);
    // The first firing lands on the next whole second of the system clock.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const double fraction = double(nowMs % 1000) / 1000.0;
    const int firstDelayMs = int(std::lround(std::max(0.001, 1.0 - fraction) * 1000.0));
    QPointer<AppState> weak(this);
    QTimer* timer = m_clockTimer.get();
    m_clockTimer->setSingleShot(true);
    m_clockTimer->setInterval(std::max(1, firstDelayMs));
    connect(timer, &QTimer::timeout, this, [weak, timer] {
        if (!weak)
            return;
        if (timer->isSingleShot()) {
            timer->setSingleShot(false);
            timer->start(1000);
        }
        weak->refreshWallClock();
    });
    m_clockTimer->start();
}

void AppState::refreshWallClock()
{
    const QDateTime now = QDateTime::currentDateTime();
    setCurrentWallClockDate(now);
    setCurrentWallClock(QLocale().toString(now, QStringLiteral("dd/MM/yyyy - HH:mm:ss")));
}

}  // namespace corvallet
