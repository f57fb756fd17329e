// AppState: the record and stop requests (raised by RequestRaiser) and the
// stop decision.
#include "appstate/AppState.h"

#include "log/AppLog.h"
#include "foundation/Clock.h"
#include "log/OutputAuditLog.h"

#include <QPointer>

namespace corvallet {

namespace {

// Length of the guard after the encoder reports ready. The comparison is strict: with ready at
// 100.0, a stop at 102.5 is refused and one at 103.0 passes.
constexpr double encoderGuardSeconds = 3.0;

// The caller's source file as log text: its name without the build's folders.
QString callSiteFile(const char* file)
{
    // A null pointer is read as an empty string. When no slash is found, lastIndexOf gives -1, the
    // start becomes 0 and the whole text is kept: "src/log/AppLog.cpp" gives "AppLog.cpp", and
    // "AppLog.cpp" stays as it is.
    const QString path = QString::fromUtf8(file ? file : "");
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

// Only a record request can be held back; the other kinds go straight to m_requestRaiser. The call
// site is turned into text at once, so a record that waits is still logged with the place that
// first asked for it.
void AppState::raiseRequest(RaisedRequest which, const char* file, int line)
{
    const QString site = callSiteFile(file) + QLatin1Char(':') + QString::number(line);
    if (which == RaisedRequest::record) {
        setRecordStarting(true);
        // The closure can stay in m_heldRecord and run later, so it checks a QPointer, which turns
        // null when the AppState is destroyed. It calls the raiser directly and thus cannot be
        // held a second time.
        QPointer<AppState> self(this);
        if (holdUntilShowOpen([self, site] {
                if (self)
                    self->m_requestRaiser.raise(RaisedRequest::record, site);
            }))
            return;
    }
    m_requestRaiser.raise(which, site);
}

// The signal marks a start that was under way and ended with no take running. m_isRecording must
// therefore already be true when a successful start lowers this flag, or the start is announced as
// failed.
void AppState::setRecordStarting(bool starting)
{
    const bool ended = m_recordStarting && !starting && !m_isRecording;
    m_recordStarting = starting;
    if (ended)
        emit recordStartEndedWithoutTake();
}

// Returns true when the start was kept for later, and the caller must then not start it. On false,
// start was neither stored nor called.
bool AppState::holdUntilShowOpen(std::function<void()> start)
{
    if (!m_showReopening)
        return false;
    // A repeated Record replaces the closure but keeps the first timer, so pressing again does not
    // extend the wait and still leads to a single take.
    const bool first = !m_heldRecord;
    m_heldRecord = std::make_shared<std::function<void()>>(std::move(start));
    if (!first)
        return true;
    applog::info(QStringLiteral("recording"),
                 QStringLiteral("Record came before the show this launch reopens was open: the take starts once it is"));
    // The timer cannot be recalled, so it carries the number of its hold. If hold 1 is cancelled
    // the counter goes to 2, and the next hold gets 3; the first timer then finds 1 different from
    // 3 and leaves the new record alone.
    const quint64 hold = ++m_recordHolds;
    // A show that never opens leaves no record waiting to fire at some
    // later, unexpected moment.
    scheduleOnMain(kReopenWaitSeconds, [hold](AppState& state) {
        if (hold != state.m_recordHolds || !state.m_heldRecord)
            return;
        state.m_heldRecord.reset();
        state.setRecordStarting(false);
        applog::warn(QStringLiteral("recording"),
                     QStringLiteral("Record dropped: the show this launch reopens was still not open after %1 s")
                         .arg(kReopenWaitSeconds),
                     true);
    });
    return true;
}

void AppState::beginShowReopening()
{
    m_showReopening = true;
}

void AppState::endShowReopening(bool opened)
{
    // Lowered before anything else, so a record raised from here on is no longer held.
    m_showReopening = false;
    if (!m_heldRecord)
        return;
    // Taking the closure out of the member first means that code it triggers finds no held record.
    // Raising the counter next makes the waiting timer void.
    const std::shared_ptr<std::function<void()>> start = std::exchange(m_heldRecord, nullptr);
    ++m_recordHolds;
    // A take is already running, so the waiting record is discarded and no second start is raised.
    if (m_isRecording)
        return;
    if (!opened) {
        setRecordStarting(false);
        applog::warn(QStringLiteral("recording"),
                     QStringLiteral("Record dropped: the show this launch reopens did not open (no take is recorded "
                                    "outside a show; open or create one, then record)"),
                     true);
        return;
    }
    applog::info(QStringLiteral("recording"),
                 QStringLiteral("The show this launch reopens is open: the Record that waited for it starts the take"));
    (*start)();
}

bool AppState::cancelRecordRequest()
{
    // Worked out before the steps below, because they clear some of the states it looks at.
    const bool wasOnItsWay = m_requestRaiser.isRecordPending() || m_requestRecord || recordPreparing || m_heldRecord;
    // A start already in preparation is not undone here. It is only marked as cancelled, for the
    // code that prepares it to notice.
    if (recordPreparing)
        recordStartCancelled = true;
    if (m_heldRecord) {
        m_heldRecord.reset();
        ++m_recordHolds;
    }
    m_requestRaiser.withdrawRecord();
    setRecordStarting(false);
    return wasOnItsWay;
}

// Two checks run in order: the encoder guard, then the session lock. Only the decision stop raises
// the request; on confirm nothing is raised, and the caller has to act on the returned value.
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
        // While the encoder is restarting the stop is refused however long that lasts; the time
        // window counts only once it is ready.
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

    // Outside a show session every kind that gets this far stops. In a show session a remote stop
    // is refused, a keyboard or menu stop needs confirmation, and the remaining kinds, such as a
    // scheduled end, still stop.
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
        // Set before the request is raised, so a listener that reacts at once can read the reason.
        // The raised request itself names this file as its site, so the real source is kept here.
        lastStopRequest = description + QStringLiteral(", source ") + source;
        raiseRequest(RaisedRequest::stop, __FILE__, __LINE__);
        break;
    case StopDecision::confirm:
        break;
    case StopDecision::refuse:
        applog::warn(QStringLiteral("recording"),
                       QStringLiteral("Stop from %1 refused: Show session lock").arg(reason.sourceName()), true);
        // Only refusals by the show lock reach the audit log; a refusal by the encoder guard has
        // returned earlier with a log line and a toast.
        OutputAuditLog::shared().recordBlocked(reason.sourceName() + QStringLiteral(" stop recording"),
                                               QStringLiteral("show-recording lock"));
        break;
    }
    return decision;
}

}  // namespace corvallet
