/*
 * Turns changes of application state into usage events, and works out two switches from the mode
 * and the account. The start time kept between calls pairs a stop with its start, so
 * recordingChanged has to see both. The other events leave it to trackOnce to drop repeats. A
 * callback that is not set sends nothing, but the start time is kept all the same.
 */
#include "app/links/UsageEventLinks.h"

#include "app/managers/AppSettingsKeys.h"
#include "foundation/UserDefaults.h"

namespace corvallet {

UsageEventLinks::UsageEventLinks(Analytics analytics) : m_analytics(std::move(analytics)) {}

void UsageEventLinks::recordingChanged(bool recording, double monotonicNow)
{
    if (recording) {
        m_recordingStartedAt = monotonicNow;
        if (m_analytics.track)
            m_analytics.track(QStringLiteral("recording_started"), {});
        return;
    }
    // Without a start there is no length to report; the reset below makes a repeated stop end here
    // too.
    if (!m_recordingStartedAt)
        return;
    const double seconds = monotonicNow - *m_recordingStartedAt;
    m_recordingStartedAt.reset();
    if (m_analytics.track)
        m_analytics.track(QStringLiteral("recording_stopped"),
                          {{QStringLiteral("durationBucket"), durationBucket(seconds)}});
}

void UsageEventLinks::modeChanged(AppMode mode)
{
    if (mode == AppMode::playback && m_analytics.trackOnce)
        m_analytics.trackOnce(QStringLiteral("playback"), QStringLiteral("playback_used"), {});
}

void UsageEventLinks::stageDisplayEnabledChanged(bool enabled)
{
    if (enabled && m_analytics.trackOnce)
        m_analytics.trackOnce(QStringLiteral("stage_display"), QStringLiteral("stage_display_used"), {});
}

void UsageEventLinks::liveNotesEnabledChanged(bool enabled)
{
    if (enabled && m_analytics.trackOnce)
        m_analytics.trackOnce(QStringLiteral("live_notes"), QStringLiteral("live_notes_used"), {});
}

QString UsageEventLinks::durationBucket(double seconds)
{
    // Upper limits are exclusive: 59.9 gives "<1m", 60 gives "1-5m" and 10800 gives "3h+".
    if (seconds < 60)
        return QStringLiteral("<1m");
    if (seconds < 300)
        return QStringLiteral("1-5m");
    if (seconds < 900)
        return QStringLiteral("5-15m");
    if (seconds < 1800)
        return QStringLiteral("15-30m");
    if (seconds < 3600)
        return QStringLiteral("30-60m");
    if (seconds < 10800)
        return QStringLiteral("1-3h");
    return QStringLiteral("3h+");
}

bool UsageEventLinks::playbackPollWanted(AppMode mode, bool recording)
{
    return mode == AppMode::playback && !recording;
}

bool UsageEventLinks::internalMenusOn(const std::optional<QString>& email, const QString& internalAddress,
                                      bool captureMode)
{
    if (!email || captureMode)
        return false;
    // Only the internal address is trimmed; an e-mail with spaces around it does not match.
    const QString address = internalAddress.trimmed().toLower();
    return !address.isEmpty() && email->toLower() == address;
}

void UsageEventLinks::applyInternalMenus(UserDefaults& defaults, const std::optional<QString>& email,
                                         const QString& internalAddress)
{
    const bool captureMode = defaults.boolValue(QLatin1String(AppSettingsKeys::captureMode)).value_or(false);
    // Off is written as well as on, so signing out takes the menus away again.
    defaults.set(QLatin1String(AppSettingsKeys::internalMenus), internalMenusOn(email, internalAddress, captureMode));
}

}  // namespace corvallet
