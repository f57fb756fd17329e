// Hosting: which of two computers recording one show publishes its state, and
// when the standing-by one takes over.
#include "cloudnotes/NotesCloudHosting.h"

#include "cloudnotes/NotesCloudPushLoop.h"
#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"
#include "cloudnotes/NotesCloudTick.h"

#include "appstate/AppState.h"
#include "foundation/Tasks.h"

#include <QJsonDocument>


namespace corvallet {

using CorvalletKit::CloudResult;

NotesCloudHosting::NotesCloudHosting(NotesCloudSession& session, Links links, QObject* parent)
    : QObject(parent), m_session(session), m_links(std::move(links))
{
}

bool NotesCloudHosting::alive(const QPointer<NotesCloudHosting>& self)
{
    return self && !self->m_session.closing;
}

void NotesCloudHosting::setBackupHost(bool backup)
{
    m_isBackupHost = backup;
    applyHostRole();
}

void NotesCloudHosting::applyHostRole()
{
    if (m_isBackupHost && m_session.enabled && m_session.sessionCode && !m_session.sessionCode->isEmpty()) {
        m_mode = Mode::standby;
        m_hostTookOver = false;
        m_session.frame->setStatusMessage(QStringLiteral("Backup host, standing by"));
        startHostMonitor();
    } else {
        m_mode = Mode::active;
        m_monitorActive = false;
    }
    emit stateChanged();
}

void NotesCloudHosting::enterHostConflict()
{
    m_mode = Mode::standby;
    m_hostTookOver = false;
    m_hostConflict = true;
    m_session.frame->setOnline(true);
    m_session.frame->setStatusMessage(QStringLiteral("Another computer is hosting this show"));
    emit stateChanged();
    startHostMonitor();
}

void NotesCloudHosting::startHostMonitor()
{
    QPointer<NotesCloudHosting> self(this);
    spawnOnMain([self]() -> QCoro::Task<void> {
        if (!alive(self))
            co_return;
        if (self->m_links.ensureRegistered)
            co_await self->m_links.ensureRegistered();
        if (!alive(self))
            co_return;
        self->m_session.tick->resetLastStart(NotesCloudTick::Job::hostCheck);
        self->m_monitorActive = true;
    });
}

bool NotesCloudHosting::hasLiveShowData() const
{
    if (!m_session.appState)
        return false;
    if (m_session.appState->ltcStatus() == LTCStatus::locked)
        return true;
    const std::optional<QDateTime> cue = m_session.appState->lightingCueUpdatedAt();
    return cue && cue->msecsTo(QDateTime::currentDateTimeUtc()) < 60'000;
}

QCoro::Task<void> NotesCloudHosting::checkHost()
{
    if (m_mode != Mode::standby || !m_session.sessionCode || m_session.sessionCode->isEmpty() || !m_session.pushToken)
        co_return;
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("host")});
    if (!url)
        co_return;
    QPointer<NotesCloudHosting> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.pushToken, false));
    if (!alive(self) || !result.hasAnswer() || result.answer().statusCode != 200)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (!document.isObject())
        co_return;
    // A check that answers after another already took over changes nothing.
    if (m_mode != Mode::standby)
        co_return;
    const QJsonValue host = document.object().value(QLatin1String("host"));
    const QJsonValue stale = document.object().value(QLatin1String("stale"));
    const bool isStale = stale.isBool() && stale.toBool();
    const bool mine = host.isString() && host.toString() == (m_links.writerId ? m_links.writerId() : QString());
    if (mine) {
        takeOver(true);
        co_return;
    }
    if (!isStale)
        co_return;
    if (hasLiveShowData()) {
        takeOver(false);
        co_return;
    }
    m_session.frame->setStatusMessage(QStringLiteral("Backup, primary is down, waiting for show data"));
}

void NotesCloudHosting::takeOver(bool hostIsThisComputer)
{
    m_mode = Mode::active;
    m_hostTookOver = !hostIsThisComputer;
    m_hostConflict = false;
    m_session.frame->setStatusMessage(m_hostTookOver ? QStringLiteral("Backup took over, now hosting") : QString());
    m_monitorActive = false;
    emit stateChanged();
    m_session.pushLoop->queueFreshPayload();
}

}  // namespace corvallet
