// AppState: the record and stop requests (raised by RequestRaiser) and the
// stop decision.
#include "appstate/AppState.h"

#include "log/AppLog.h"
#include "foundation/Clock.h"
#include "log/OutputAuditLog.h"

namespace corvallet {

namespace {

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
    m_requestRaiser.raise(which, callSiteFile(file) + QLatin1Char(':') + QString::number(line));
}

bool AppState::cancelRecordRequest()
{
    const bool wasOnItsWay = m_requestRaiser.isRecordPending() || m_requestRecord || recordPreparing;
    if (recordPreparing)
        recordStartCancelled = true;
    m_requestRaiser.withdrawRecord();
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
