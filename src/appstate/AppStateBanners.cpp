// AppState: the notices that come and go: top banners waiting their turn,
// the launch port toast and the safety toast.
#include "appstate/AppState.h"

#include "log/ReadingTime.h"

namespace corvallet {

// ---- Top banners ----

void AppState::showTopBanner(const QString& message, bool warning, double seconds)
{
    // While a banner is up, later requests line up in arrival order, each keeping its own
    // duration; expireTopBanner brings them up one by one.
    if (m_topBanner) {
        waitingTopBanners.append(WaitingTopBanner{message, warning, seconds});
        return;
    }
    presentTopBanner(message, warning, false, seconds);
}

void AppState::presentTopBanner(const QString& message, bool warning, bool failure, double seconds)
{
    // The fresh id ties each timer to one showing, so two banners with the same message stay
    // distinct and a late timer cannot take down a successor.
    const TopBanner banner{QUuid::createUuid(), message, warning, failure};
    setTopBanner(banner);
    const QUuid id = banner.id;
    scheduleOnMain(seconds, [id](AppState& state) { state.expireTopBanner(id); });
}

void AppState::expireTopBanner(const QUuid& bannerId)
{
    if (m_topBanner && m_topBanner->id == bannerId)
        setTopBanner(std::nullopt);
    // A waiting banner's time starts here, not when it was requested: with A up for 3 seconds and
    // B queued for 5, B gets its full 5 after A goes.
    if (!m_topBanner && !waitingTopBanners.isEmpty()) {
        const WaitingTopBanner next = waitingTopBanners.takeFirst();
        presentTopBanner(next.message, next.warning, false, next.seconds);
    }
}

// ---- Launch port toast ----

void AppState::presentLaunchPortToast(const LaunchPortToast& toast)
{
    // There is no queue here: a newer toast replaces the current one at once, and the older timer
    // then finds a different id and does nothing.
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

// ---- Safety toast ----

void AppState::showSafetyToast(const QString& text)
{
    setSafetyToast(text);
    expireSafetyToast(text);
}

void AppState::showConfirmationToast(const QString& text)
{
    // Text and flag are both written before the signal, so a directly connected slot reads a
    // matching pair.
    m_safetyToast = text;
    m_safetyToastConfirms = true;
    emit safetyToastChanged();
    expireSafetyToast(text);
}

void AppState::expireSafetyToast(const QString& text)
{
    const double seconds = std::chrono::duration<double>(readingTime(text)).count();
    scheduleOnMain(seconds, [text](AppState& state) {
        // The text is the key here, so the timer leaves the toast alone once a different text has
        // replaced it.
        if (state.m_safetyToast == text)
            state.setSafetyToast(std::nullopt);
    });
}

}  // namespace corvallet
