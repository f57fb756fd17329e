// Draft notes: a crew member starting a note in the cloud gets the picture
// this computer records at that moment.
#include "cloudnotes/NotesCloudDrafts.h"

#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"
#include "cloudnotes/NotesCloudTick.h"

#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "shared-client/KitLog.h"
#include "shared-client/RealtimeHub.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvallet {

using CorvalletKit::CloudResult;

NotesCloudDrafts::NotesCloudDrafts(const NotesCloudSession& session, const CameraFrameRequest* requestCameraFrame,
                                   QObject* parent)
    : QObject(parent), m_session(session), m_requestCameraFrame(requestCameraFrame)
{
}

bool NotesCloudDrafts::alive(const QPointer<NotesCloudDrafts>& self)
{
    return self && !self->m_session.closing;
}

void NotesCloudDrafts::startTake()
{
    m_pollActive = true;
    m_seenDraftIDs.clear();
    m_draftsAwaitingFrame.clear();
    m_frameAsked = false;
}

double NotesCloudDrafts::pollInterval() const
{
    if (m_lastDraftSeenAt && m_session.tick->now() - *m_lastDraftSeenAt < 20.0)
        return 0.4;
    return m_session.realtimeHub->isConnected() ? 10.0 : 2.0;
}

void NotesCloudDrafts::onRealtimeDraft()
{
    m_lastDraftSeenAt = m_session.tick->now();
    m_session.tick->resetLastStart(NotesCloudTick::Job::draftPoll);
    QPointer<NotesCloudDrafts> self(this);
    spawnOnMain([self]() -> QCoro::Task<void> {
        if (alive(self))
            co_await self->pollDrafts();
    });
}

QCoro::Task<void> NotesCloudDrafts::pollDrafts()
{
    if (!m_session.cloudSnapshotsEnabled || !m_session.servesShow()
        || m_pollInFlight || !m_requestCameraFrame || !*m_requestCameraFrame)
        co_return;
    const std::optional<QUrl> url = m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("draft")});
    if (!url)
        co_return;
    m_pollInFlight = true;
    QPointer<NotesCloudDrafts> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.pushToken, false));
    if (!alive(self))
        co_return;
    m_pollInFlight = false;
    if (!result.hasAnswer() || result.answer().statusCode != 200)
        co_return;
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    const QJsonValue drafts = document.object().value(QLatin1String("drafts"));
    if (!document.isObject() || !drafts.isArray())
        co_return;
    for (const QJsonValue& entry : drafts.toArray())
        if (!entry.isObject())
            co_return;
    if (!drafts.toArray().isEmpty())
        m_lastDraftSeenAt = m_session.tick->now();
    bool asked = false;
    for (const QJsonValue& entry : drafts.toArray()) {
        const QJsonValue id = entry.toObject().value(QLatin1String("draftId"));
        if (!id.isString() || m_seenDraftIDs.contains(id.toString()))
            continue;
        m_seenDraftIDs.insert(id.toString());
        CorvalletKit::KitLog::info(QStringLiteral("cloud-draft"),
                                   QStringLiteral("draft ") + id.toString() + QStringLiteral(" seen, requesting camera frame"));
        m_draftsAwaitingFrame.append(id.toString());
        asked = true;
    }
    // The recorder keeps one request at a time: one picture answers every
    // draft that is waiting, so none of a batch goes without. Drafts whose
    // request was put out before a picture came ask again.
    if (asked || (!m_draftsAwaitingFrame.isEmpty() && !m_frameAsked)) {
        m_frameAsked = true;
        (*m_requestCameraFrame)([self](QByteArray image) {
            runOnMain([self, image] {
                if (alive(self))
                    self->frameCaptured(image);
            });
        });
    }
}

void NotesCloudDrafts::frameCaptured(const QByteArray& image)
{
    m_frameAsked = false;
    // No picture (the recorder's capture was put out by other askers): the
    // drafts keep waiting, asked for again at the next poll.
    if (image.isEmpty()) {
        if (!m_draftsAwaitingFrame.isEmpty())
            CorvalletKit::KitLog::info(QStringLiteral("cloud-draft"),
                                       QStringLiteral("no camera frame for %1 draft(s): asked again")
                                           .arg(m_draftsAwaitingFrame.size()));
        return;
    }
    const QStringList drafts = std::exchange(m_draftsAwaitingFrame, {});
    QPointer<NotesCloudDrafts> self(this);
    for (const QString& draft : drafts) {
        CorvalletKit::KitLog::info(QStringLiteral("cloud-draft"), QStringLiteral("frame captured (")
                                                                      + QString::number(image.size())
                                                                      + QStringLiteral("B) for ") + draft
                                                                      + QStringLiteral(", uploading"));
        spawnOnMain([self, draft, image]() -> QCoro::Task<void> {
            if (alive(self))
                co_await self->uploadDraftSnapshot(draft, image);
        });
    }
}

QCoro::Task<void> NotesCloudDrafts::uploadDraftSnapshot(QString draftID, QByteArray image)
{
    if (!m_session.servesShow())
        co_return;
    const QString id = draftID.toLower();
    const std::optional<QUrl> url =
        m_session.frame->showURL(*m_session.sessionCode, {QStringLiteral("draft"), id, QStringLiteral("snapshot")});
    if (!url)
        co_return;
    const QJsonObject body{{QStringLiteral("imageBase64"), QString::fromLatin1(image.toBase64())}};
    QPointer<NotesCloudDrafts> self(this);
    const CloudResult result = co_await m_session.frame->perform(m_session.frame->makeRequest(*url, m_session.pushToken, true),
                                                         QByteArrayLiteral("POST"),
                                                         NotesCloudRequestFrame::compactJson(body));
    if (!alive(self))
        co_return;
    if (!result.hasAnswer()) {
        NotesCloudSession::report(QStringLiteral("error"), QStringLiteral("cloud-draft"),
               QStringLiteral("uploadDraftSnapshot ") + id + QStringLiteral(" failed (network)"), true);
        co_return;
    }
    CorvalletKit::KitLog::info(QStringLiteral("cloud-draft"), QStringLiteral("uploadDraftSnapshot ") + id
                                                                  + QStringLiteral(" \u2192 HTTP ")
                                                                  + QString::number(result.answer().statusCode));
}

}  // namespace corvallet
