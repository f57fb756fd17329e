// AppState: the persisted machine-wide choices (read once at construction,
// written on every assignment) and the computations that belong to them.
#include "appstate/AppState.h"

#include "foundation/UserDefaults.h"
#include "model/VideoBitrate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvallet {

namespace {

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
    if (!value || !std::isfinite(*value))
        return fallback;
    return std::clamp(*value, low, high);
}

}  // namespace

void AppState::loadSettings()
{
    const UserDefaults& d = m_defaults;
    const auto boolOr = [&d](const char* key, bool fallback) {
        return d.boolValue(QString::fromLatin1(key)).value_or(fallback);
    };
    const auto doubleOr = [&d](const char* key, double fallback) {
        return d.doubleValue(QString::fromLatin1(key)).value_or(fallback);
    };
    const auto intOrZero = [&d](const char* key) {
        return d.integerValue(QString::fromLatin1(key)).value_or(0);
    };

    m_showName = d.stringValue(QStringLiteral("corvallet.showName")).value_or(QStringLiteral("New Project"));
    m_videoSourceMode = d.stringValue(QStringLiteral("corvallet.videoSourceMode")) == QStringLiteral("NDI")
        ? VideoSourceMode::ndi
        : VideoSourceMode::camera;
    m_videoQuality = enumOr(d, QStringLiteral("corvallet.videoQuality"), VideoQuality::medium);
    const qint64 bitrate = intOrZero("corvallet.customBitrateMbps");
    m_customBitrateMbps = bitrate > 0 && bitrate <= INT32_MAX ? int(bitrate) : 25;
    // Every codec the user can choose comes back as chosen; only an unknown
    // text falls back to H.264.
    m_videoCodec = enumOr(d, QStringLiteral("corvallet.videoCodec"), VideoCodec::h264);

    m_videoZoom = std::max(doubleOr("corvallet.videoZoom", 0), 1.0);
    m_videoZoomCenterX = doubleOr("corvallet.videoZoomCenterX", 0.5);
    m_videoZoomCenterY = doubleOr("corvallet.videoZoomCenterY", 0.5);
    m_imageBrightness = doubleOr("corvallet.image.brightness", 0);
    m_imageContrast = doubleOr("corvallet.image.contrast", 1);
    m_imageSaturation = doubleOr("corvallet.image.saturation", 1);

    m_timeWarpEnabled = boolOr("corvallet.timeWarpEnabled", true);
    const qint64 ringMinutes = intOrZero("corvallet.timeWarpRingMinutes");
    const qint64 ringHours = intOrZero("corvallet.timeWarpRingHours");
    if (ringMinutes > 0 && ringMinutes <= INT32_MAX)
        m_timeWarpRingMinutes = int(ringMinutes);
    else if (ringHours > 0 && ringHours <= INT32_MAX / 60)
        m_timeWarpRingMinutes = int(ringHours * 60);
    else
        m_timeWarpRingMinutes = 240;
    m_timeWarpLayout = enumOr(d, QStringLiteral("corvallet.timeWarpLayout"), TimeWarpLayout::full);
    m_timeWarpSideFraction = clampedFraction(d, QStringLiteral("corvallet.timeWarpSideFraction"), 0.35, 0.8, 0.5);
    m_timeWarpCornerFraction = clampedFraction(d, QStringLiteral("corvallet.timeWarpCornerFraction"), 0.25, 0.6, 0.3);

    m_lowPowerSetting = enumOr(d, QStringLiteral("corvallet.lowPowerSetting"), LowPowerSetting::automatic);
    m_monitorOnly = boolOr("corvallet.monitorOnly", false);

    m_cueSnapshotsEnabled = boolOr("corvallet.cueSnapshotsEnabled", false);
    const double snapshotDelay = doubleOr("corvallet.cueSnapshotDelay", 0);
    m_cueSnapshotDelay = snapshotDelay > 0 ? snapshotDelay : 2.0;
    m_eosCueSnapshotAfterTransition = boolOr("corvallet.eosCueSnapshotAfterTransition", true);
    m_noteSnapshotsEnabled = boolOr("corvallet.noteSnapshotsEnabled", true);

    m_autoExportReports = boolOr("corvallet.autoExportReports", false);
    m_autoEmailSessionReport = boolOr("corvallet.autoEmailSessionReport", false);
    m_sessionReportIncludeEveryLXCue = boolOr("corvallet.sessionReport.includeCueTimes", true);
    m_sessionReportIncludeSnapshots = boolOr("corvallet.sessionReport.includeSnapshots", true);
    m_sessionReportIncludeNotes = boolOr("corvallet.sessionReport.includeNotes", true);
    m_sessionReportIncludeCueList = boolOr("corvallet.sessionReport.includeCueList", true);
    m_sessionReportIncludeEvents = boolOr("corvallet.sessionReport.includeEvents", false);
    m_sessionReportIncludePositionEvents = boolOr("corvallet.sessionReport.includePositionEvents", false);

    resolveFolders();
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

void AppState::persistInt(const QString& key, int value)
{
    m_defaults.set(key, qint64(value));
}

void AppState::persistString(const QString& key, const QString& value)
{
    m_defaults.set(key, value);
}

void AppState::setShowName(const QString& value)
{
    m_showName = value;
    persistString(QStringLiteral("corvallet.showName"), value);
    emit showNameChanged();
}

void AppState::setVideoSourceMode(VideoSourceMode value)
{
    m_videoSourceMode = value;
    persistString(QStringLiteral("corvallet.videoSourceMode"), rawValue(value));
    m_videoSourceGate.setMode(value);
    emit videoSourceModeChanged();
}

void AppState::setVideoQuality(VideoQuality value)
{
    m_videoQuality = value;
    persistString(QStringLiteral("corvallet.videoQuality"), rawValue(value));
    emit videoQualityChanged();
}

void AppState::setCustomBitrateMbps(int value)
{
    m_customBitrateMbps = value;
    persistInt(QStringLiteral("corvallet.customBitrateMbps"), value);
    emit customBitrateMbpsChanged();
}

void AppState::setVideoCodec(VideoCodec value)
{
    m_videoCodec = value;
    persistString(QStringLiteral("corvallet.videoCodec"), rawValue(value));
    emit videoCodecChanged();
}

void AppState::setVideoZoom(double value)
{
    m_videoZoom = value;
    persistDouble(QStringLiteral("corvallet.videoZoom"), value);
    emit videoZoomChanged();
}

void AppState::setVideoZoomCenterX(double value)
{
    m_videoZoomCenterX = value;
    persistDouble(QStringLiteral("corvallet.videoZoomCenterX"), value);
    emit videoZoomCenterXChanged();
}

void AppState::setVideoZoomCenterY(double value)
{
    m_videoZoomCenterY = value;
    persistDouble(QStringLiteral("corvallet.videoZoomCenterY"), value);
    emit videoZoomCenterYChanged();
}

void AppState::setImageBrightness(double value)
{
    m_imageBrightness = value;
    persistDouble(QStringLiteral("corvallet.image.brightness"), value);
    emit imageBrightnessChanged();
}

void AppState::setImageContrast(double value)
{
    m_imageContrast = value;
    persistDouble(QStringLiteral("corvallet.image.contrast"), value);
    emit imageContrastChanged();
}

void AppState::setImageSaturation(double value)
{
    m_imageSaturation = value;
    persistDouble(QStringLiteral("corvallet.image.saturation"), value);
    emit imageSaturationChanged();
}

void AppState::setTimeWarpEnabled(bool value)
{
    m_timeWarpEnabled = value;
    persistBool(QStringLiteral("corvallet.timeWarpEnabled"), value);
    emit timeWarpEnabledChanged();
}

void AppState::setTimeWarpRingMinutes(int value)
{
    m_timeWarpRingMinutes = value;
    persistInt(QStringLiteral("corvallet.timeWarpRingMinutes"), value);
    emit timeWarpRingMinutesChanged();
}

void AppState::setTimeWarpLayout(TimeWarpLayout value)
{
    m_timeWarpLayout = value;
    persistString(QStringLiteral("corvallet.timeWarpLayout"), rawValue(value));
    emit timeWarpLayoutChanged();
}

void AppState::setTimeWarpSideFraction(double value)
{
    m_timeWarpSideFraction = value;
    persistDouble(QStringLiteral("corvallet.timeWarpSideFraction"), value);
    emit timeWarpSideFractionChanged();
}

void AppState::setTimeWarpCornerFraction(double value)
{
    m_timeWarpCornerFraction = value;
    persistDouble(QStringLiteral("corvallet.timeWarpCornerFraction"), value);
    emit timeWarpCornerFractionChanged();
}

void AppState::setLowPowerSetting(LowPowerSetting value)
{
    m_lowPowerSetting = value;
    persistString(QStringLiteral("corvallet.lowPowerSetting"), rawValue(value));
    emit lowPowerSettingChanged();
}

void AppState::setMonitorOnly(bool value)
{
    m_monitorOnly = value;
    persistBool(QStringLiteral("corvallet.monitorOnly"), value);
    emit monitorOnlyChanged();
}

void AppState::setCueSnapshotsEnabled(bool value)
{
    m_cueSnapshotsEnabled = value;
    persistBool(QStringLiteral("corvallet.cueSnapshotsEnabled"), value);
    emit cueSnapshotsEnabledChanged();
}

void AppState::setCueSnapshotDelay(double value)
{
    m_cueSnapshotDelay = value;
    persistDouble(QStringLiteral("corvallet.cueSnapshotDelay"), value);
    emit cueSnapshotDelayChanged();
}

void AppState::setEosCueSnapshotAfterTransition(bool value)
{
    m_eosCueSnapshotAfterTransition = value;
    persistBool(QStringLiteral("corvallet.eosCueSnapshotAfterTransition"), value);
    emit eosCueSnapshotAfterTransitionChanged();
}

void AppState::setNoteSnapshotsEnabled(bool value)
{
    m_noteSnapshotsEnabled = value;
    persistBool(QStringLiteral("corvallet.noteSnapshotsEnabled"), value);
    emit noteSnapshotsEnabledChanged();
}

void AppState::setAutoExportReports(bool value)
{
    m_autoExportReports = value;
    persistBool(QStringLiteral("corvallet.autoExportReports"), value);
    emit autoExportReportsChanged();
}

void AppState::setAutoEmailSessionReport(bool value)
{
    m_autoEmailSessionReport = value;
    persistBool(QStringLiteral("corvallet.autoEmailSessionReport"), value);
    emit autoEmailSessionReportChanged();
}

void AppState::setSessionReportIncludeEveryLXCue(bool value)
{
    m_sessionReportIncludeEveryLXCue = value;
    persistBool(QStringLiteral("corvallet.sessionReport.includeCueTimes"), value);
    emit sessionReportIncludeEveryLXCueChanged();
}

void AppState::setSessionReportIncludeSnapshots(bool value)
{
    m_sessionReportIncludeSnapshots = value;
    persistBool(QStringLiteral("corvallet.sessionReport.includeSnapshots"), value);
    emit sessionReportIncludeSnapshotsChanged();
}

void AppState::setSessionReportIncludeNotes(bool value)
{
    m_sessionReportIncludeNotes = value;
    persistBool(QStringLiteral("corvallet.sessionReport.includeNotes"), value);
    emit sessionReportIncludeNotesChanged();
}

void AppState::setSessionReportIncludeCueList(bool value)
{
    m_sessionReportIncludeCueList = value;
    persistBool(QStringLiteral("corvallet.sessionReport.includeCueList"), value);
    emit sessionReportIncludeCueListChanged();
}

void AppState::setSessionReportIncludeEvents(bool value)
{
    m_sessionReportIncludeEvents = value;
    persistBool(QStringLiteral("corvallet.sessionReport.includeEvents"), value);
    emit sessionReportIncludeEventsChanged();
}

void AppState::setSessionReportIncludePositionEvents(bool value)
{
    m_sessionReportIncludePositionEvents = value;
    persistBool(QStringLiteral("corvallet.sessionReport.includePositionEvents"), value);
    emit sessionReportIncludePositionEventsChanged();
}

double AppState::estimatedRecordingBytesPerSecond(int width, int height) const
{
    if (m_videoCodec == VideoCodec::proResLT)
        return proResLTBytesPerSecond;
    const double megabits = VideoBitrate::megabitsPerSecond(m_videoQuality, m_customBitrateMbps, width, height);
    return megabits * 1'000'000.0 * 0.125 + 384'000.0;
}

void AppState::setMachineCapability(const MachineCapability& capability)
{
    if (capability == m_machineCapability)
        return;
    m_machineCapability = capability;
    emit machineCapabilityChanged();
}

bool AppState::isLowPowerInEffect() const
{
    switch (m_lowPowerSetting) {
    case LowPowerSetting::on: return true;
    case LowPowerSetting::off: return false;
    case LowPowerSetting::automatic: return m_machineCapability.prefersLowPower();
    }
    return false;
}

QString AppState::timeWarpRingLabel() const
{
    return timeWarpRingLabel(m_timeWarpRingMinutes);
}

QString AppState::timeWarpRingLabel(int minutes)
{
    if (minutes < 60)
        return QStringLiteral("%1 minutes").arg(minutes);
    if (minutes == 60)
        return QStringLiteral("1 hour");
    if (minutes % 60 == 0)
        return QStringLiteral("%1 hours").arg(minutes / 60);
    return QStringLiteral("%1 hr %2 min").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace corvallet
