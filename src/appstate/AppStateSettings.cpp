// AppState: the persisted machine-wide choices (read once at construction,
// written on every assignment) and the computations that belong to them.
#include "appstate/AppState.h"

#include "appstate/AppStateSettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "model/VideoBitrate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvallet {

namespace {

// Falls back both when the key is absent and when its text matches no enumerator, so a damaged
// setting cannot yield an invalid enum value.
template <typename E>
E enumOr(const UserDefaults& defaults, const QString& key, E fallback)
{
    const auto text = defaults.stringValue(key);
    if (!text)
        return fallback;
    return fromRawValue<E>(*text).value_or(fallback);
}

double clampedFraction(const UserDefaults& defaults, const QString& key, double low, double high, double fallback)
{
    const auto value = defaults.doubleValue(key);
    // Tested before the clamp because NaN compares false with both limits and would come out of
    // std::clamp unchanged. An infinite value also gives the fallback, not the nearest limit.
    if (!value || !std::isfinite(*value))
        return fallback;
    // With limits 0.35 and 0.8, a stored 0.9 is read as 0.8 and a stored 0.2 as 0.35.
    return std::clamp(*value, low, high);
}

}  // namespace

// Assigns the members directly instead of calling the setters, so loading sends no change signals
// from here and does not write the values back.
void AppState::loadSettings()
{
    const UserDefaults& d = m_defaults;
    // The fallback applies only where no value can be read; a stored false stays false even when
    // the fallback is true.
    const auto boolOr = [&d](const char* key, bool fallback) {
        return d.boolValue(QString::fromLatin1(key)).value_or(fallback);
    };
    const auto doubleOr = [&d](const char* key, double fallback) {
        return d.doubleValue(QString::fromLatin1(key)).value_or(fallback);
    };
    // Zero stands for "nothing stored" here. That works because the values read through it are
    // accepted only when above zero.
    const auto intOrZero = [&d](const char* key) {
        return d.integerValue(QString::fromLatin1(key)).value_or(0);
    };

    m_showName = d.stringValue(AppStateSettingsKeys::showName).value_or(QStringLiteral("New Project"));
    // Only the exact text "NDI" selects that mode; a missing key or any other text gives the
    // camera.
    m_videoSourceMode = d.stringValue(AppStateSettingsKeys::videoSourceMode) == QStringLiteral("NDI")
        ? VideoSourceMode::ndi
        : VideoSourceMode::camera;
    m_videoQuality = enumOr(d, AppStateSettingsKeys::videoQuality, VideoQuality::medium);
    const qint64 bitrate = intOrZero(AppStateSettingsKeys::customBitrateMbps);
    // The range is checked in 64 bits before narrowing. A stored 4294967306 could otherwise turn
    // into 10 in the conversion; here it gives the default of 25.
    m_customBitrateMbps = bitrate > 0 && bitrate <= INT32_MAX ? int(bitrate) : 25;
    // Every codec the user can choose comes back as chosen; only an unknown
    // text falls back to H.264.
    m_videoCodec = enumOr(d, AppStateSettingsKeys::videoCodec, VideoCodec::h264);

    // A zoom below 1.0 is never loaded: a missing key gives 0 and so 1.0, a stored 0.5 also gives
    // 1.0, and 2.5 is kept.
    m_videoZoom = std::max(doubleOr(AppStateSettingsKeys::videoZoom, 0), 1.0);
    m_videoZoomCenterX = doubleOr(AppStateSettingsKeys::videoZoomCenterX, 0.5);
    m_videoZoomCenterY = doubleOr(AppStateSettingsKeys::videoZoomCenterY, 0.5);
    m_imageBrightness = doubleOr(AppStateSettingsKeys::imageBrightness, 0);
    m_imageContrast = doubleOr(AppStateSettingsKeys::imageContrast, 1);
    m_imageSaturation = doubleOr(AppStateSettingsKeys::imageSaturation, 1);

    m_timeWarpEnabled = boolOr(AppStateSettingsKeys::timeWarpEnabled, true);
    const qint64 ringMinutes = intOrZero(AppStateSettingsKeys::timeWarpRingMinutes);
    const qint64 ringHours = intOrZero(AppStateSettingsKeys::timeWarpRingHours);
    // Minutes win over hours when both are stored. With no usable minutes, 3 hours give 180, and
    // with neither the length is 240 minutes. The hours limit is divided by 60 so that the
    // multiplication below still fits an int.
    if (ringMinutes > 0 && ringMinutes <= INT32_MAX)
        m_timeWarpRingMinutes = int(ringMinutes);
    else if (ringHours > 0 && ringHours <= INT32_MAX / 60)
        m_timeWarpRingMinutes = int(ringHours * 60);
    else
        m_timeWarpRingMinutes = 240;
    m_timeWarpLayout = enumOr(d, AppStateSettingsKeys::timeWarpLayout, TimeWarpLayout::full);
    m_timeWarpSideFraction = clampedFraction(d, AppStateSettingsKeys::timeWarpSideFraction, 0.35, 0.8, 0.5);
    m_timeWarpCornerFraction = clampedFraction(d, AppStateSettingsKeys::timeWarpCornerFraction, 0.25, 0.6, 0.3);

    m_lowPowerSetting = enumOr(d, AppStateSettingsKeys::lowPowerSetting, LowPowerSetting::automatic);
    m_monitorOnly = boolOr(AppStateSettingsKeys::monitorOnly, false);

    m_cueSnapshotsEnabled = boolOr(AppStateSettingsKeys::cueSnapshotsEnabled, false);
    const double snapshotDelay = doubleOr(AppStateSettingsKeys::cueSnapshotDelay, 0);
    // Zero, a negative number and a missing key all end up as 2.0, so a stored delay of 0 does not
    // survive a reload as "no delay".
    m_cueSnapshotDelay = snapshotDelay > 0 ? snapshotDelay : 2.0;
    m_eosCueSnapshotAfterTransition = boolOr(AppStateSettingsKeys::eosCueSnapshotAfterTransition, true);
    m_noteSnapshotsEnabled = boolOr(AppStateSettingsKeys::noteSnapshotsEnabled, true);

    m_autoExportReports = boolOr(AppStateSettingsKeys::autoExportReports, false);
    m_autoEmailSessionReport = boolOr(AppStateSettingsKeys::autoEmailSessionReport, false);
    // The key's name differs from the field's. The setter writes under the same key, and the two
    // must change together or the saved choice is no longer found.
    m_sessionReportIncludeEveryLXCue = boolOr(AppStateSettingsKeys::sessionReportIncludeCueTimes, true);
    m_sessionReportIncludeSnapshots = boolOr(AppStateSettingsKeys::sessionReportIncludeSnapshots, true);
    m_sessionReportIncludeNotes = boolOr(AppStateSettingsKeys::sessionReportIncludeNotes, true);
    m_sessionReportIncludeCueList = boolOr(AppStateSettingsKeys::sessionReportIncludeCueList, true);
    m_sessionReportIncludeEvents = boolOr(AppStateSettingsKeys::sessionReportIncludeEvents, false);
    m_sessionReportIncludePositionEvents = boolOr(AppStateSettingsKeys::sessionReportIncludePositionEvents, false);

    resolveFolders();
    // The overlay library is loaded by its own editor, after the plain settings have their values.
    m_overlayLayouts.load();
}

void AppState::persistBool(const QString& key, bool value)
{
    m_defaults.set(key, value);
}

void AppState::persistDouble(const QString& key, double value)
{
    m_defaults.set(key, value);
}

// Widened to qint64, the type in which loadSettings reads integers back and checks their range.
void AppState::persistInt(const QString& key, int value)
{
    m_defaults.set(key, qint64(value));
}

void AppState::persistString(const QString& key, const QString& value)
{
    m_defaults.set(key, value);
}

// The setters here share one order: member, then store, then signal, so a directly connected slot
// finds the new value in the field and already handed to the defaults. Equal values are not
// filtered out; each call writes and notifies again.
void AppState::setShowName(const QString& value)
{
    m_showName = value;
    persistString(AppStateSettingsKeys::showName, value);
    emit showNameChanged();
}

void AppState::setVideoSourceMode(VideoSourceMode value)
{
    m_videoSourceMode = value;
    // loadSettings compares this text with "NDI", so the raw value of VideoSourceMode::ndi must
    // stay equal to it for the choice to come back.
    persistString(AppStateSettingsKeys::videoSourceMode, rawValue(value));
    // The gate gets the new mode before the signal, so a listener that reacts to the change does
    // not meet a gate still set to the previous source.
    m_videoSourceGate.setMode(value);
    emit videoSourceModeChanged();
}

void AppState::setVideoQuality(VideoQuality value)
{
    m_videoQuality = value;
    persistString(AppStateSettingsKeys::videoQuality, rawValue(value));
    emit videoQualityChanged();
}

// Stored as given. The range is applied on loading, where a value that is not above zero is
// replaced by 25.
void AppState::setCustomBitrateMbps(int value)
{
    m_customBitrateMbps = value;
    persistInt(AppStateSettingsKeys::customBitrateMbps, value);
    emit customBitrateMbpsChanged();
}

// The codec also decides how estimatedRecordingBytesPerSecond calculates, so an estimate on
// display has to be asked for again after this signal.
void AppState::setVideoCodec(VideoCodec value)
{
    m_videoCodec = value;
    persistString(AppStateSettingsKeys::videoCodec, rawValue(value));
    emit videoCodecChanged();
}

// The lower limit of 1.0 belongs to loadSettings; this setter takes the value as it comes, so
// callers should pass 1.0 or more.
void AppState::setVideoZoom(double value)
{
    m_videoZoom = value;
    persistDouble(AppStateSettingsKeys::videoZoom, value);
    emit videoZoomChanged();
}

void AppState::setVideoZoomCenterX(double value)
{
    m_videoZoomCenterX = value;
    persistDouble(AppStateSettingsKeys::videoZoomCenterX, value);
    emit videoZoomCenterXChanged();
}

void AppState::setVideoZoomCenterY(double value)
{
    m_videoZoomCenterY = value;
    persistDouble(AppStateSettingsKeys::videoZoomCenterY, value);
    emit videoZoomCenterYChanged();
}

void AppState::setImageBrightness(double value)
{
    m_imageBrightness = value;
    persistDouble(AppStateSettingsKeys::imageBrightness, value);
    emit imageBrightnessChanged();
}

void AppState::setImageContrast(double value)
{
    m_imageContrast = value;
    persistDouble(AppStateSettingsKeys::imageContrast, value);
    emit imageContrastChanged();
}

void AppState::setImageSaturation(double value)
{
    m_imageSaturation = value;
    persistDouble(AppStateSettingsKeys::imageSaturation, value);
    emit imageSaturationChanged();
}

void AppState::setTimeWarpEnabled(bool value)
{
    m_timeWarpEnabled = value;
    persistBool(AppStateSettingsKeys::timeWarpEnabled, value);
    emit timeWarpEnabledChanged();
}

// Writes the minutes key only. Since loadSettings looks at minutes first, a positive value set
// here takes precedence over any stored hours.
void AppState::setTimeWarpRingMinutes(int value)
{
    m_timeWarpRingMinutes = value;
    persistInt(AppStateSettingsKeys::timeWarpRingMinutes, value);
    emit timeWarpRingMinutesChanged();
}

void AppState::setTimeWarpLayout(TimeWarpLayout value)
{
    m_timeWarpLayout = value;
    persistString(AppStateSettingsKeys::timeWarpLayout, rawValue(value));
    emit timeWarpLayoutChanged();
}

// The limits 0.35 to 0.8 are applied when the setting is loaded, not here, so a caller has to keep
// within them for the same value to return at the next start.
void AppState::setTimeWarpSideFraction(double value)
{
    m_timeWarpSideFraction = value;
    persistDouble(AppStateSettingsKeys::timeWarpSideFraction, value);
    emit timeWarpSideFractionChanged();
}

// The same holds for this fraction, with limits of 0.25 and 0.6.
void AppState::setTimeWarpCornerFraction(double value)
{
    m_timeWarpCornerFraction = value;
    persistDouble(AppStateSettingsKeys::timeWarpCornerFraction, value);
    emit timeWarpCornerFractionChanged();
}

// This is the user's choice, not the resulting state. Code that needs the state asks
// isLowPowerInEffect, whose answer can also change with the machine capability.
void AppState::setLowPowerSetting(LowPowerSetting value)
{
    m_lowPowerSetting = value;
    persistString(AppStateSettingsKeys::lowPowerSetting, rawValue(value));
    emit lowPowerSettingChanged();
}

void AppState::setMonitorOnly(bool value)
{
    m_monitorOnly = value;
    persistBool(AppStateSettingsKeys::monitorOnly, value);
    emit monitorOnlyChanged();
}

void AppState::setCueSnapshotsEnabled(bool value)
{
    m_cueSnapshotsEnabled = value;
    persistBool(AppStateSettingsKeys::cueSnapshotsEnabled, value);
    emit cueSnapshotsEnabledChanged();
}

void AppState::setCueSnapshotDelay(double value)
{
    m_cueSnapshotDelay = value;
    persistDouble(AppStateSettingsKeys::cueSnapshotDelay, value);
    emit cueSnapshotDelayChanged();
}

void AppState::setEosCueSnapshotAfterTransition(bool value)
{
    m_eosCueSnapshotAfterTransition = value;
    persistBool(AppStateSettingsKeys::eosCueSnapshotAfterTransition, value);
    emit eosCueSnapshotAfterTransitionChanged();
}

void AppState::setNoteSnapshotsEnabled(bool value)
{
    m_noteSnapshotsEnabled = value;
    persistBool(AppStateSettingsKeys::noteSnapshotsEnabled, value);
    emit noteSnapshotsEnabledChanged();
}

void AppState::setAutoExportReports(bool value)
{
    m_autoExportReports = value;
    persistBool(AppStateSettingsKeys::autoExportReports, value);
    emit autoExportReportsChanged();
}

void AppState::setAutoEmailSessionReport(bool value)
{
    m_autoEmailSessionReport = value;
    persistBool(AppStateSettingsKeys::autoEmailSessionReport, value);
    emit autoEmailSessionReportChanged();
}

void AppState::setSessionReportIncludeEveryLXCue(bool value)
{
    m_sessionReportIncludeEveryLXCue = value;
    // Stored under the cue times key, the one loadSettings reads for this field.
    persistBool(AppStateSettingsKeys::sessionReportIncludeCueTimes, value);
    emit sessionReportIncludeEveryLXCueChanged();
}

void AppState::setSessionReportIncludeSnapshots(bool value)
{
    m_sessionReportIncludeSnapshots = value;
    persistBool(AppStateSettingsKeys::sessionReportIncludeSnapshots, value);
    emit sessionReportIncludeSnapshotsChanged();
}

void AppState::setSessionReportIncludeNotes(bool value)
{
    m_sessionReportIncludeNotes = value;
    persistBool(AppStateSettingsKeys::sessionReportIncludeNotes, value);
    emit sessionReportIncludeNotesChanged();
}

void AppState::setSessionReportIncludeCueList(bool value)
{
    m_sessionReportIncludeCueList = value;
    persistBool(AppStateSettingsKeys::sessionReportIncludeCueList, value);
    emit sessionReportIncludeCueListChanged();
}

void AppState::setSessionReportIncludeEvents(bool value)
{
    m_sessionReportIncludeEvents = value;
    persistBool(AppStateSettingsKeys::sessionReportIncludeEvents, value);
    emit sessionReportIncludeEventsChanged();
}

void AppState::setSessionReportIncludePositionEvents(bool value)
{
    m_sessionReportIncludePositionEvents = value;
    persistBool(AppStateSettingsKeys::sessionReportIncludePositionEvents, value);
    emit sessionReportIncludePositionEventsChanged();
}

double AppState::estimatedRecordingBytesPerSecond(int width, int height) const
{
    // This codec uses a fixed rate, so the frame size, quality and custom bitrate have no
    // influence on its estimate.
    if (m_videoCodec == VideoCodec::proResLT)
        return proResLTBytesPerSecond;
    const double megabits = VideoBitrate::megabitsPerSecond(m_videoQuality, m_customBitrateMbps, width, height);
    // Multiplying by 0.125 turns bits into bytes, and a fixed 384,000 bytes are added. At 8
    // megabits per second that makes 1,000,000 + 384,000 = 1,384,000 bytes per second.
    return megabits * 1'000'000.0 * 0.125 + 384'000.0;
}

void AppState::setMachineCapability(const MachineCapability& capability)
{
    // Unlike the setters of the stored choices, this one ignores an equal value, so the signal
    // means a real change. The capability is not written to the defaults.
    if (capability == m_machineCapability)
        return;
    m_machineCapability = capability;
    emit machineCapabilityChanged();
}

// An explicit on or off overrides the machine; its capability counts only under automatic. A
// listener that follows the result therefore needs both lowPowerSettingChanged and
// machineCapabilityChanged.
bool AppState::isLowPowerInEffect() const
{
    switch (m_lowPowerSetting) {
    case LowPowerSetting::on: return true;
    case LowPowerSetting::off: return false;
    case LowPowerSetting::automatic: return m_machineCapability.prefersLowPower();
    }
    // Reached only by a value outside the three enumerators, which then counts as off.
    return false;
}

QString AppState::timeWarpRingLabel() const
{
    return timeWarpRingLabel(m_timeWarpRingMinutes);
}

// Gives "45 minutes" for 45, "1 hour" for 60, "4 hours" for 240 and "1 hr 30 min" for 90.
QString AppState::timeWarpRingLabel(int minutes)
{
    if (minutes < 60)
        return QStringLiteral("%1 minutes").arg(minutes);
    // Has to come before the test for whole hours, which 60 also meets and which would give "1
    // hours".
    if (minutes == 60)
        return QStringLiteral("1 hour");
    if (minutes % 60 == 0)
        return QStringLiteral("%1 hours").arg(minutes / 60);
    return QStringLiteral("%1 hr %2 min").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace corvallet
