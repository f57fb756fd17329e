// AppState: one-shot record and stop requests and the stop decision.
#include "appstate/AppState.h"

#include "log/AppNotifications.h"
#include "log/AppLog.h"
#include "foundation/Clock.h"
#include "log/OutputAuditLog.h"

namespace corvallet {

namespace {

constexpr double raiseDelaySeconds = 0.9;
constexpr double requestDropSeconds = 4.0;
constexpr double encoderGuardSeconds = 3.0;

// The caller's source file as log text: its name without the build's folders.
QString callSiteFile(const char* file)
{
    const QString path = QString::fromUtf8(file ? file : "");
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

void AppState::raiseRequest(RaisedRequest which, const char* file, int line)
{
    const bool isRecord = which == RaisedRequest::record;
    if (isRecord) {
        ++recordRaiseGeneration;
        recordRaisePending = true;
    }
    const QString label = isRecord ? QStringLiteral("Record") : QStringLiteral("Stop");
    const int generation = recordRaiseGeneration;

    const auto setFlag = [isRecord](AppState& state, bool value) {
        if (isRecord)
            state.setRequestRecord(value);
        else
            state.setRequestStop(value);
    };
    const auto flag = [isRecord](const AppState& state) {
        return isRecord ? state.m_requestRecord : state.m_requestStop;
    };

    if (viewsPresent && viewsPresent()) {
        setFlag(*this, true);
        if (isRecord)
            recordRaisePending = false;
    } else {
        applog::warn(QStringLiteral("windows"),
                       QStringLiteral("%1 requested while the main window is closed (no views to take it up): "
                                      "reopening it first (%2:%3)")
                           .arg(label, callSiteFile(file), QString::number(line)),
                       true);
        AppNotifications::shared().postEnsureMainWindow();
        scheduleOnMain(raiseDelaySeconds, [isRecord, generation, setFlag](AppState& state) {
            if (isRecord) {
                if (state.recordRaiseGeneration != generation || !state.recordRaisePending)
                    return;
                state.recordRaisePending = false;
            }
            setFlag(state, true);
        });
    }

    scheduleOnMain(requestDropSeconds, [isRecord, label, setFlag, flag](AppState& state) {
        if (!flag(state))
            return;
        setFlag(state, false);
        if (isRecord)
            state.recordRaisePending = false;
        applog::warn(QStringLiteral("windows"),
                       QStringLiteral("%1 request was not taken up within 4 s and was dropped, so it cannot fire later")
                           .arg(label),
                       true);
    });
}

bool AppState::cancelRecordRequest()
{
    const bool wasOnItsWay = recordRaisePending || m_requestRecord || recordPreparing;
    if (recordPreparing)
        recordStartCancelled = true;
    ++recordRaiseGeneration;
    recordRaisePending = false;
    setRequestRecord(false);
    return wasOnItsWay;
}

StopDecision AppState::submitStopRequest(const StopReason& reason, const QString& origin, const char* file, int line)
{
    const QString fileText = callSiteFile(file);
    const QString source = (origin.isEmpty() ? fileText : origin + QStringLiteral(", ") + fileText)
        + QLatin1Char(':') + QString::number(line);
    const QString description = reason.description();

    const auto kind = reason.kind();
    const bool bypassesGuard = kind == StopReason::Kind::showEndCue || kind == StopReason::Kind::scheduledEnd
        || kind == StopReason::Kind::systemProtection;
    if (!bypassesGuard) {
        const auto restart = m_encoderRestart.kind();
        const bool guarded = restart == EncoderRestartState::Kind::restarting
            || (restart == EncoderRestartState::Kind::ready
                && monotonicNow() - m_encoderRestart.at() < encoderGuardSeconds);
        if (guarded) {
            applog::warn(QStringLiteral("recording"),
                           QStringLiteral("Stop refused: encoder restart guard (%1), source %2").arg(description, source),
                           true);
            showSafetyToast(QStringLiteral("Restarting, one moment"));
            return StopDecision::refuse;
        }
    }

    StopDecision decision = StopDecision::stop;
    if (m_sessionType == SessionType::show) {
        if (kind == StopReason::Kind::remote)
            decision = StopDecision::refuse;
        else if (kind == StopReason::Kind::keyboardOrMenu)
            decision = StopDecision::confirm;
    }

    applog::info(QStringLiteral("recording"), QStringLiteral("Stop requested: %1, source %2, decision %3")
                                                    .arg(description, source, stopDecisionText(decision)));

    switch (decision) {
    case StopDecision::stop:
        lastStopRequest = description + QStringLiteral(", source ") + source;
        raiseRequest(RaisedRequest::stop, __FILE__, __LINE__);
        break;
    case StopDecision::confirm:
        break;
    case StopDecision::refuse:
        applog::warn(QStringLiteral("recording"),
                       QStringLiteral("Stop from %1 refused: Show session lock").arg(reason.sourceName()), true);
        OutputAuditLog::shared().recordBlocked(reason.sourceName() + QStringLiteral(" stop recording"),
                                               QStringLiteral("show-recording lock"));
        break;
    }
    return decision;
}

}  // namespace corvallet
