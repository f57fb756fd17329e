// AppState: construction, modes, the recording flag, the encoder-restart
// state and the safety toast.
#include "appstate/AppState.h"

#include "log/AppLog.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "overlays/PerfTiming.h"

#include <QFileInfo>

#include <cmath>

namespace corvallet {

namespace {

QString onOff(bool value)
{
    return value ? QStringLiteral("on") : QStringLiteral("off");
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

constexpr double timeWarpArmDelaySeconds = 15;
constexpr double safetyToastSeconds = 2;

}  // namespace

AppState::AppState(UserDefaults& defaults, Scheduler& scheduler, QObject* parent)
    : QObject(parent),
      m_defaults(defaults),
      m_scheduler(scheduler),
      m_recentRecordings(defaults, [this] { emit recentRecordingsChanged(); }),
      m_overlayLayouts(defaults, [this] { emit overlayLayoutLibraryChanged(); }),
      m_takeNamer(defaults, scheduler.clock()),
      m_requestRaiser(RequestRaiser::Hooks{
          [this] { return viewsPresent && viewsPresent(); },
          [this](RaisedRequest which) { return which == RaisedRequest::record ? m_requestRecord : m_requestStop; },
          [this](RaisedRequest which, bool value) {
              if (which == RaisedRequest::record)
                  setRequestRecord(value);
              else
                  setRequestStop(value);
          },
          [this](double seconds, std::function<void()> step) {
              scheduleOnMain(seconds, [step = std::move(step)](AppState&) { step(); });
          }})
{
    // One small /proc read; the device probe runs later, off this thread.
    m_machineCapability = MachineCapability::probeProcessorAndMemory();
    loadSettings();
    m_videoSourceGate.setMode(m_videoSourceMode);
    startWallClock();
    loadRecentRecordings();
}

AppState::~AppState() = default;

double AppState::monotonicNow() const
{
    return m_scheduler.clock().nowSeconds();
}

void AppState::scheduleOnMain(double seconds, std::function<void(AppState&)> step)
{
    QPointer<AppState> weak(this);
    const auto delay = std::chrono::nanoseconds(std::llround(std::max(0.0, seconds) * 1e9));
    m_scheduler.schedule(delay, [weak, step = std::move(step)] {
        if (weak)
            step(*weak);
    });
}

// ---- Mode ----

void AppState::switchMode(AppMode target)
{
    if (m_isRecording && target != AppMode::live) {
        applog::warn(QStringLiteral("mode.transition"),
                       QStringLiteral("Refused %1 \u2192 %2 while recording").arg(modeName(m_modeState), modeName(target)),
                       true);
        setModeChangeRefused(QStringLiteral(
            "Stop recording to open another take. Playback and Director are not available while recording."));
        return;
    }
    if (target != m_modeState) {
        const QString label = QStringLiteral("mode\u2192") + modeName(target);
        PerfTiming::open(label);
        m_scheduler.post([label] {
            if (const auto line = PerfTiming::close(label, 1.0))
                applog::info(QStringLiteral("perf"), *line);
        });
        emit modeWillChange(target);
    }
    emit modeStateAboutToChange(target);
    m_modeState = target;
    emit modeStateChanged();
}

void AppState::setIsFullscreenOverlay(bool value)
{
    const bool changed = value != m_isFullscreenOverlay;
    m_isFullscreenOverlay = value;
    emit isFullscreenOverlayChanged();
    if (changed) {
        applog::info(QStringLiteral("ui"), QStringLiteral("Full screen overlay %1 (mode: %2, recording %3)")
                                                 .arg(onOff(value), modeName(m_modeState), trueFalse(m_isRecording)));
    }
}

// ---- Recording flag ----

void AppState::setRecording(bool recording)
{
    if (recording == m_isRecording)
        return;
    if (recording) {
        const QString path = m_recordingFolder.toLocalFile();
        if (!QFileInfo::exists(path)) {
            applog::warn(QStringLiteral("appstate"),
                           QStringLiteral("isRecording\u2192true requested but recordingFolder missing: %1").arg(path),
                           true);
        }
    }
    m_isRecording = recording;
    emit isRecordingChanged();

    if (recording) {
        const QDateTime startedAt = QDateTime::currentDateTimeUtc();
        setRecordingStartedAt(startedAt);
        setTimeWarpArmed(false);
        amendedRecordingURL.reset();
        scheduleOnMain(timeWarpArmDelaySeconds, [startedAt](AppState& state) {
            if (state.m_isRecording && state.m_recordingStartedAt == startedAt && state.m_timeWarpEnabled)
                state.setTimeWarpArmed(true);
        });
    } else {
        setRecordingStartedAt(std::nullopt);
        setTimeWarpArmed(false);
    }
}

// ---- Encoder restart ----

void AppState::setEncoderRestart(const EncoderRestartState& state)
{
    if (state == m_encoderRestart)
        return;
    m_encoderRestart = state;
    if (state.kind() != EncoderRestartState::Kind::restarting)
        restartRecordRequested = false;
    emit encoderRestartChanged();

    if (const auto banner = state.banner()) {
        presentTopBanner(banner->text, true, banner->isFailure, banner->seconds);
    } else if (m_topBanner && m_topBanner->message == QLatin1String("Encoder fault: restarting the recording")) {
        setTopBanner(std::nullopt);
    }
}

// ---- Safety toast ----

void AppState::showSafetyToast(const QString& text)
{
    setSafetyToast(text);
    scheduleOnMain(safetyToastSeconds, [text](AppState& state) {
        if (state.m_safetyToast == text)
            state.setSafetyToast(std::nullopt);
    });
}

}  // namespace corvallet
