// The QLab link's reply router, its stop-all handling, the commands that fire
// and stop cues, the event subscription and the running-cue poll.
#include "links/QLabManager.h"

#include "foundation/Timer.h"
#include "model/CueSource.h"
#include "osc/OSCMessageBuilders.h"
#include "osc/OSCMessageView.h"

namespace corvallet {

namespace {
constexpr std::chrono::milliseconds kQLabPollSoonDelay{300};
// How long m_isPanicking stays true after a panic or hard stop, before the scheduled task in
// handleStopAll clears it.
constexpr std::chrono::milliseconds kQLabPanicShowTime{600};
}  // namespace

// With the workspace ID ABC, cue 12 is started at "/workspace/ABC/cue/12/start"; with no workspace
// chosen the prefix is empty and the same command goes out as "/cue/12/start".
QString QLabManager::prefix() const
{
    return m_workspaceID.isEmpty() ? QString() : QStringLiteral("/workspace/") + m_workspaceID;
}

// The first matching test takes the reply, so the order of the tests matters. The view reads the
// datagram's own bytes, so a handler must copy whatever it keeps beyond this call.
void QLabManager::routeReply(const QByteArray& datagram)
{
    // Activity is counted on the main link whichever link the reply is for, and before decoding,
    // so a datagram dropped below counts too.
    mainLink().markActivity();
    // Read in place: only what a reply is used for is copied out of it.
    const std::optional<OSCMessageView> message = OSCMessageView::decode(datagram);
    // Every QLab address begins with "/": anything else is noise on the port.
    if (!message || !message->address().starts_with('/')) {
        ++m_droppedReplies;
        return;
    }
    const QString address = message->addressText();
    const OSCMessageView& reply = *message;
    if (address == QLatin1String("/reply/workspaces")) {
        handleWorkspacesReply(reply);
        return;
    }
    if (address.contains(QLatin1String("/connect"))) {
        handleConnectReply(reply);
        return;
    }
    // After a refused connect, cue traffic is ignored. Workspace and connect replies are handled
    // above this check, so a later connect that succeeds can still clear the flag in didConnect.
    if (m_authFailed)
        return;
    // Matched by substring, because a workspace prefix may stand ahead of the telling part. Case
    // counts: "/hardStopAll" does not contain "/stopAll" and needs its own test. An address that
    // fits nothing is ignored.
    if (address.contains(QLatin1String("/runningOrPausedCues")))
        handleRunningCuesReply(reply);
    else if (address.contains(QLatin1String("/event/cue/start")) || address.contains(QLatin1String("/event/workspace/go")))
        handleCueStartEvent(reply);
    else if (address.contains(QLatin1String("/event/cue/stop")))
        handleCueStopEvent(reply);
    else if (address.contains(QLatin1String("/stopAll")) || address.contains(QLatin1String("/panicAll"))
             || address.contains(QLatin1String("/hardStopAll")) || address.contains(QLatin1String("/resetAll")))
        handleStopAll(address);
    else if (address.contains(QLatin1String("/reply/")) && address.contains(QLatin1String("/cue_id/")))
        handleCueIDReply(reply, address);
    else if (address.contains(QLatin1String("/reply/")) && address.contains(QLatin1String("/cue/")))
        handleCueTimeReply(reply, address);
}

void QLabManager::handleStopAll(const QString& address)
{
    // A copy, so a handler that changes m_runningCues during its callback cannot upset the loop.
    const QList<QLabRunningCue> stopped = m_runningCues;
    if (const auto handler = delegate()) {
        for (const QLabRunningCue& cue : stopped)
            handler->qlabCueStopped(cue.id);
    }
    m_runningCues.clear();
    changedState();
    if (address.contains(QLatin1String("/panicAll")) || address.contains(QLatin1String("/hardStopAll"))) {
        if (m_onPanic)
            m_onPanic();
        m_isPanicking = true;
        changedState();
        // The link may be destroyed before the delay is up; the task then finds the pointer null
        // and does nothing.
        QPointer<QLabManager> weak(this);
        m_scheduler.schedule(kQLabPanicShowTime, [weak] {
            if (!weak)
                return;
            weak->m_isPanicking = false;
            emit weak->changed();
        });
    }
}

// Picks the link by the cue's instance and sends through it, so that link's own gate, workspace
// and audit apply. False covers an unknown instance, a closed gate, a refused address part and a
// cue with neither number nor ID.
bool QLabManager::fireCue(const CueEvent& cue)
{
    QLabManager* link = instanceFor(cue.qlabInstanceID, cue.qlabInstanceLabel);
    if (!link) {
        logLine(QStringLiteral("WARN"),
                QStringLiteral("Not firing ") + cue.sourceDisplayName() + QLatin1Char(' ') + cue.numberText()
                    + QStringLiteral(": that QLab isn't set up on this computer"),
                true);
        return false;
    }
    const QString numberText = cue.numberText();
    const QString uniqueID = cue.uniqueID.value_or(QString());
    // Zero counts as having no number, and the cue then goes by its unique ID. When neither the
    // number nor the ID is plain, the number is still tried, so that canSendPart refuses it and
    // logs why.
    if (cue.cueNumber != 0) {
        // A number QLab would read as a pattern goes by its unique ID instead.
        if (isSafeOSCAddressPart(numberText) || !isSafeOSCAddressPart(uniqueID))
            return link->startCueByNumber(numberText);
        return link->startCueByID(uniqueID);
    }
    if (!uniqueID.isEmpty())
        return link->startCueByID(uniqueID);
    return false;
}

bool QLabManager::canSendPart(const QString& part, const QString& what)
{
    if (isSafeOSCAddressPart(part))
        return true;
    // QLab expands / * ? [ ] { } in an address: one such cue number would
    // start every cue it matches. Refused, and said so in the trail.
    logLine(QStringLiteral("WARN"), QStringLiteral("Not sending ") + what + QStringLiteral(": \"") + part
                                        + QStringLiteral("\" is not a plain OSC address part"));
    if (m_services->audit)
        m_services->audit(displayName(CueSource::qlab), what + QStringLiteral(" refused: not a plain OSC address part"), false);
    return false;
}

bool QLabManager::startCueByNumber(const QString& number)
{
    // Asked before the address check, so a closed gate leaves no log or audit line here. No gate
    // set means open.
    if (m_canFireCue && !m_canFireCue())
        return false;
    if (!canSendPart(number, QStringLiteral("START cue ") + number))
        return false;
    sendAddress(prefix() + QStringLiteral("/cue/") + number + QStringLiteral("/start"));
    audit(QStringLiteral("START cue ") + number);
    pollRunningCuesSoon();
    return true;
}

bool QLabManager::startCueByID(const QString& uniqueID)
{
    if (m_canFireCue && !m_canFireCue())
        return false;
    if (!canSendPart(uniqueID, QStringLiteral("START cue id:") + uniqueID))
        return false;
    sendAddress(prefix() + QStringLiteral("/cue/id:") + uniqueID + QStringLiteral("/start"));
    audit(QStringLiteral("START cue id:") + uniqueID);
    return true;
}

void QLabManager::testStartCue(const QString& number)
{
    // Test starts and stops answer to this gate, not to m_canFireCue, which governs
    // startCueByNumber and startCueByID.
    if (m_testCommandGate && !m_testCommandGate())
        return;
    if (!canSendPart(number, QStringLiteral("TEST START cue ") + number))
        return;
    sendAddress(prefix() + QStringLiteral("/cue/") + number + QStringLiteral("/start"));
    audit(QStringLiteral("TEST START cue ") + number);
    pollRunningCuesSoon();
}

void QLabManager::stopCueByNumber(const QString& number)
{
    if (m_testCommandGate && !m_testCommandGate())
        return;
    if (!canSendPart(number, QStringLiteral("STOP cue ") + number))
        return;
    sendAddress(prefix() + QStringLiteral("/cue/") + number + QStringLiteral("/stop"));
    audit(QStringLiteral("STOP cue ") + number);
}

// Asks two questions, whose answers come back separately through routeReply's "/cue_id/" branch.
// An ID that is not plain is skipped without a log line.
void QLabManager::requestCueName(const QString& uniqueID)
{
    if (!isSafeOSCAddressPart(uniqueID))
        return;
    sendAddress(prefix() + QStringLiteral("/cue_id/") + uniqueID + QStringLiteral("/displayName"));
    sendAddress(prefix() + QStringLiteral("/cue_id/") + uniqueID + QStringLiteral("/number"));
}

// The request is built now, with the present workspace, but the connection is tested when the
// delay is up, so a link that has dropped by then sends nothing.
void QLabManager::pollRunningCuesSoon()
{
    if (m_workspaceID.isEmpty())
        return;
    const QByteArray request = oscAddressMessage(prefix() + QStringLiteral("/runningOrPausedCues"));
    QPointer<QLabManager> weak(this);
    m_scheduler.schedule(kQLabPollSoonDelay, [weak, request] {
        if (weak && weak->m_isConnected)
            weak->send(request);
    });
}

void QLabManager::subscribeToEvents()
{
    const QString base = prefix();
    for (const char* what : {"/listen/go", "/listen/cue/start", "/listen/cue/stop", "/listen/stopAll", "/listen/panicAll",
                             "/listen/hardStopAll"})
        sendAddress(base + QLatin1String(what));
}

// Replaces an earlier timer, so connecting again leaves one poll running. The count restarts at 0,
// which puts the first list request on the fifth tick.
void QLabManager::startPollTimer()
{
    m_pollCounter = 0;
    m_pollTimer = std::make_unique<Timer>(m_scheduler);
    QPointer<QLabManager> weak(this);
    m_pollTimer->scheduleRepeating(pollInterval, [weak] {
        if (weak)
            weak->pollTick();
    });
}

void QLabManager::pollTick()
{
    if (!m_isConnected)
        return;
    ++m_pollCounter;
    const QString base = prefix();
    // The list is asked for on ticks 5, 10, 15 and so on, the times of the listed cues on each
    // tick.
    if (m_pollCounter % 5 == 0 && !m_workspaceID.isEmpty())
        sendAddress(base + QStringLiteral("/runningOrPausedCues"));
    for (const QLabRunningCue& cue : std::as_const(m_runningCues)) {
        // A number that is not a plain address part is never asked about: the
        // question would reach every cue it matches.
        if (!isSafeOSCAddressPart(cue.number))
            continue;
        const QString cueBase = base + QStringLiteral("/cue/") + cue.number;
        sendAddress(cueBase + QStringLiteral("/actionElapsed"));
        sendAddress(cueBase + QStringLiteral("/percentActionElapsed"));
        if (cue.duration <= 0)
            sendAddress(cueBase + QStringLiteral("/duration"));
    }
    // Staleness on the monotonic clock, so a wall-clock step neither drops a
    // cue that is live nor keeps one that ended.
    const std::chrono::nanoseconds now = monoNow();
    // IDs are gathered first, because removing a cue would change the list while the loop walks
    // it.
    QStringList staleIDs;
    for (const QLabRunningCue& cue : std::as_const(m_runningCues)) {
        if (now - cue.lastUpdatedAt > staleCueAge)
            staleIDs << cue.id;
    }
    for (const QString& id : std::as_const(staleIDs)) {
        // Looked up afresh each time: earlier removals shift the indexes, and a handler may
        // already have taken the cue out.
        const int index = indexOfRunningCue(id);
        if (index < 0)
            continue;
        removeRunningCueAt(index);
        if (const auto handler = delegate())
            handler->qlabCueStopped(id);
    }
}

void QLabManager::removeRunningCueAt(int index)
{
    m_runningCues.removeAt(index);
    changedState();
}

}  // namespace corvallet
