// Hosting: which of two computers recording one show publishes its state, and
// when the standing-by one takes over.
#include "cloudnotes/NotesCloudClient.h"

#include "cloudnotes/NotesCloudPushLoop.h"
#include "cloudnotes/NotesCloudTick.h"

#include "appstate/AppState.h"
#include "foundation/Tasks.h"

#include <QJsonDocument>

#include <qcoro/qcorosignal.h>

namespace corvallet {

using CorvalletKit::CloudResult;

// Chooses whether this computer publishes the show or stands by, and moves it between the two
// roles. Standing by starts a coroutine that waits for the push token, registers the show if there
// is none, and then raises the monitor flag. checkHost asks the service who is hosting, and
// takeOverHosting ends the standby and queues a fresh payload. The role lives in m_hostMode, with
// flags beside it for a takeover, a conflict and a running monitor, and hostStateChanged is
// emitted after each change of role.
void NotesCloudClient::setBackupHost(bool backup)
{
    m_isBackupHost = backup;
    applyHostRole();
}

void NotesCloudClient::applyHostRole()
{
    // Standing by needs a show to watch, so a backup with a disabled session or no code takes the
    // active branch, which also lowers the monitor flag.
    if (m_isBackupHost && m_session.enabled && m_session.sessionCode && !m_session.sessionCode->isEmpty()) {
        m_hostMode = HostMode::standby;
        m_hostTookOver = false;
        m_frame->setStatusMessage(QStringLiteral("Backup host, standing by"));
        startHostMonitor();
    } else {
        m_hostMode = HostMode::active;
        m_hostMonitorActive = false;
    }
    emit hostStateChanged();
}

void NotesCloudClient::enterHostConflict()
{
    m_hostMode = HostMode::standby;
    m_hostTookOver = false;
    m_hostConflict = true;
    m_frame->setOnline(true);
    m_frame->setStatusMessage(QStringLiteral("Another computer is hosting this show"));
    emit hostStateChanged();
    startHostMonitor();
}

void NotesCloudClient::startHostMonitor()
{
    // The client can be destroyed while the coroutine is suspended, so it holds a QPointer and
    // tests it again after each wait before touching a member.
    QPointer<NotesCloudClient> self(this);
    spawnOnMain([self]() -> QCoro::Task<void> {
        // The show is registered again only for want of a token, never
        // for one that is still being read from the secret store.
        while (isAlive(self) && self->m_pushTokenReading)
            co_await qCoro(self.data(), &NotesCloudClient::pushTokenRead, std::chrono::seconds(1));
        if (!isAlive(self))
            co_return;
        if (!self->m_session.pushToken && self->m_session.sessionCode && !self->m_session.sessionCode->isEmpty()) {
            const QString show = self->m_appState ? self->m_appState->showName() : QString();
            co_await self->createSession(*self->m_session.sessionCode, show);
            if (!isAlive(self))
                co_return;
        }
        self->m_tick->resetLastStart(NotesCloudTick::Job::hostCheck);
        // Raised last, so the monitor is not marked active while the token is still being read.
        // The outcome of createSession is not looked at here, because checkHost returns early as
        // long as there is no token.
        self->m_hostMonitorActive = true;
    });
}

bool NotesCloudClient::hasLiveShowData() const
{
    if (!m_appState)
        return false;
    if (m_appState->ltcStatus() == LTCStatus::locked)
        return true;
    const std::optional<QDateTime> cue = m_appState->lightingCueUpdatedAt();
    // A cue counts as live for less than 60 seconds: one updated 59,999 ms ago passes, one exactly
    // 60,000 ms old does not.
    return cue && cue->msecsTo(QDateTime::currentDateTimeUtc()) < 60'000;
}

QCoro::Task<void> NotesCloudClient::checkHost()
{
    if (m_hostMode != HostMode::standby || !m_session.sessionCode || m_session.sessionCode->isEmpty() || !m_session.pushToken)
        co_return;
    const std::optional<QUrl> url = m_frame->showURL(*m_session.sessionCode, {QStringLiteral("host")});
    if (!url)
        co_return;
    QPointer<NotesCloudClient> self(this);
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, m_session.pushToken, false));
    if (!isAlive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (!document.isObject())
        co_return;
    // A check that answers after another already took over changes nothing.
    if (m_hostMode != HostMode::standby)
        co_return;
    const QJsonValue host = document.object().value(QLatin1String("host"));
    const QJsonValue stale = document.object().value(QLatin1String("stale"));
    // A missing or non-boolean value reads as not stale, so such an answer leaves another host in
    // place.
    const bool isStale = stale.isBool() && stale.toBool();
    const bool mine = host.isString() && host.toString() == writerId();
    // Tested before staleness: if the service already names this computer there is nobody to
    // replace, so no live show data is asked for.
    if (mine) {
        takeOverHosting(true);
        co_return;
    }
    if (!isStale)
        co_return;
    // A stale host alone is not enough. Without locked timecode or a recent cue here the mode
    // stays standby, so a later check can still take over.
    if (hasLiveShowData()) {
        takeOverHosting(false);
        co_return;
    }
    m_frame->setStatusMessage(QStringLiteral("Backup, primary is down, waiting for show data"));
}

void NotesCloudClient::takeOverHosting(bool hostIsThisComputer)
{
    m_hostMode = HostMode::active;
    // True means this computer was already the named host, which leaves the status message empty;
    // false shows the takeover message.
    m_hostTookOver = !hostIsThisComputer;
    m_hostConflict = false;
    m_frame->setStatusMessage(m_hostTookOver ? QStringLiteral("Backup took over, now hosting") : QString());
    m_hostMonitorActive = false;
    emit hostStateChanged();
    m_pushLoop->queueFreshPayload();
}

}  // namespace corvallet
