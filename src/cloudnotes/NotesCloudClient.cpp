/*
 * Runs a show's link to the cloud live-notes service: it builds the request frame, push loop, tick
 * and topic areas around one shared session, forwards calls to them and relays their signals.
 * activateSessionCode gets the show's token before realtime and the first sync start. From then on
 * the tick runs the periodic jobs, and changes in the observed app objects schedule pushes. Crew
 * notes come back through pollSync and mergeSyncAnswer into the cue manager and may raise a toast.
 * Code that goes on using members after a wait first checks that the client is still there.
 */
#include "cloudnotes/NotesCloudClient.h"

#include "cloudnotes/NotesCloudChat.h"
#include "cloudnotes/NotesCloudComments.h"
#include "cloudnotes/NotesCloudNoteCodec.h"
#include "cloudnotes/NotesCloudPayload.h"
#include "cloudnotes/NotesCloudPushLoop.h"
#include "cloudnotes/NotesCloudStills.h"
#include "cloudnotes/NotesCloudTick.h"
#include "cloudnotes/NotesCloudTokenStore.h"

#include "appstate/AppState.h"
#include "cloudnotes/CloudNotesSettingsKeys.h"
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/Subscriptions.h"
#include "foundation/Tasks.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "model/CrewLabels.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"

#include "shared-client/CloudGate.h"
#include "shared-client/KitLog.h"
#include "shared-client/RealtimeHub.h"
#include "shared-client/TelemetrySink.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QNetworkAccessManager>
#include <QRegularExpression>

#include <cmath>

namespace corvallet {

using CorvalletKit::CloudResult;

namespace {

// Trimmed of white space and line ends, in lower case.
QString notesCloudFoldedName(const QString& name)
{
    return name.trimmed().toLower();
}

// The realtime hub's diagnostics may name its address or key: neither reaches a log.
QString notesCloudRedacted(QString text, const std::optional<CorvalletKit::RealtimeHub::Config>& config)
{
    if (config) {
        // An empty key or address must be skipped: replacing an empty string would insert the
        // placeholder around every character of the text.
        if (!config->anonKey.isEmpty())
            text.replace(config->anonKey, QStringLiteral("<key>"));
        if (!config->url.isEmpty())
            text.replace(config->url, QStringLiteral("<url>"));
    }
    // Catches addresses other than the configured one, each up to the next white space. It runs
    // after the exact replacements, which also cover a key that stands outside an address.
    static const QRegularExpression address(QStringLiteral("(?:https?|wss?)://\\S+"));
    text.replace(address, QStringLiteral("<url>"));
    return text;
}

// Lets the short constructor delegate from its initialiser list, with every option but the
// defaults left at its declared value.
NotesCloudClient::Options optionsFor(UserDefaults& defaults)
{
    NotesCloudClient::Options options;
    options.defaults = &defaults;
    return options;
}

}  // namespace

NotesCloudClient::NotesCloudClient(UserDefaults& defaults, QObject* parent)
    : NotesCloudClient(optionsFor(defaults), parent)
{
}

// Options.defaults must be set, as it is dereferenced here; a null scheduler, secret store or gate
// falls back to the shared one. The parts are built in order of need: tokens and frame first, then
// the push loop and tick, then the areas, which take the session and sometimes an earlier area by
// reference. Moving one up can hand out a reference to something that does not exist yet.
NotesCloudClient::NotesCloudClient(Options options, QObject* parent)
    : QObject(parent),
      m_nam(std::make_unique<QNetworkAccessManager>()),
      m_options(options),
      m_defaults(*options.defaults),
      m_scheduler(options.scheduler ? *options.scheduler : mainThreadScheduler()),
      m_subscriptions(std::make_unique<Subscriptions>()),
      m_realtimeHub(std::make_unique<CorvalletKit::RealtimeHub>(m_scheduler))
{
    m_tokens = std::make_unique<NotesCloudTokenStore>(options.secrets ? *options.secrets : SecretStore::shared(),
                                                      m_defaults);
    NotesCloudRequestFrame::Route route;
    route.gate = options.gate ? options.gate : &CorvalletKit::CloudGate::shared();
    route.nam = m_nam.get();
    route.baseURL = options.baseURL;
    route.requestTimeoutMs = options.sessionRequestTimeoutMs;
    route.resourceTimeoutMs = options.sessionResourceTimeoutMs;
    route.tlsConfiguration = options.tlsConfiguration;
    m_realtimeHub->setTlsConfiguration(options.tlsConfiguration);
    m_frame = std::make_unique<NotesCloudRequestFrame>(route, m_scheduler.clock());
    m_session.frame = m_frame.get();
    // The address of the member is shared, not its present value, so account names assigned later
    // reach the areas too.
    m_session.accountNames = &m_accountNames;
    m_session.scheduler = &m_scheduler;
    m_session.realtimeHub = m_realtimeHub.get();
    // These are functions because the token, the code and the account can all change between
    // requests; the frame reads the values of the moment. Without an account token function the
    // answer is simply no token.
    m_frame->setTokenInputs({[this] { return m_session.pushToken; }, [this] { return m_session.sessionCode; },
                             [this] { return m_accountToken ? m_accountToken() : std::nullopt; }});
    connect(m_frame.get(), &NotesCloudRequestFrame::isOnlineChanged, this, &NotesCloudClient::isOnlineChanged);
    connect(m_frame.get(), &NotesCloudRequestFrame::edgeBlockedChanged, this, &NotesCloudClient::edgeBlockedChanged);
    connect(m_frame.get(), &NotesCloudRequestFrame::statusMessageChanged, this,
            &NotesCloudClient::statusMessageChanged);
    m_payload = std::make_unique<NotesCloudPayload>();

    // The push loop is not handed the session, so it reaches the code, the token, the payload and
    // registration through these calls. Each of them reads the state at the time it is called.
    NotesCloudPushLoop::Hooks hooks;
    hooks.buildPayload = [this] { return buildStatePayload(); };
    hooks.sessionCode = [this] { return m_session.sessionCode; };
    // A change schedules a push only with the switch on, a non-empty code and this computer as the
    // active host; a standby must not write its state over the host's.
    hooks.mayScheduleDebounced = [this] {
        return m_session.enabled && m_session.sessionCode && !m_session.sessionCode->isEmpty() && m_hosting->mode() == HostMode::active;
    };
    hooks.pushToken = [this] { return m_session.pushToken; };
    // Only the frame's own locals are used once it waited: the hook may be
    // gone by then.
    hooks.pushTokenRead = [this]() -> QCoro::Task<void> {
        QPointer<NotesCloudClient> self(this);
        // The flag decides, not the signal: each wait ends on the signal or after one second, and
        // then the flag is read again. A new activation may have started another read by then.
        while (self && self->m_pushTokenReading)
            co_await qCoro(self.data(), &NotesCloudClient::pushTokenRead, std::chrono::seconds(1));
    };
    hooks.forgetPushToken = [this] { m_session.pushToken.reset(); };
    hooks.hasAppState = [this] { return !m_session.appState.isNull(); };
    hooks.registerSession = [this](QString code) -> QCoro::Task<std::optional<QString>> {
        const QString show = m_session.appState ? m_session.appState->showName() : QString();
        co_return co_await createSession(code, show);
    };
    hooks.accepted = [this](const QString& code) {
        // Every accepted push is a chance to bring realtime back, but at most one attempt is made
        // in 30 seconds. With the last attempt at 100, a push accepted at 125 does nothing and one
        // at 131 tries again.
        if (!m_realtimeHub->isConnected() && m_tick->now() - m_lastRealtimeAttempt > 30.0)
            startRealtime(code);
    };
    hooks.hostConflict = [this] { enterHostConflict(); };
    hooks.report = [](const QString& kind, const QString& category, const QString& text, bool writeLog) {
        NotesCloudSession::report(kind, category, text, writeLog);
    };
    m_pushLoop = std::make_unique<NotesCloudPushLoop>(*m_frame, m_scheduler, std::move(hooks));
    m_tick = std::make_unique<NotesCloudTick>(m_scheduler);
    m_session.pushLoop = m_pushLoop.get();
    m_session.tick = m_tick.get();

    // The areas, over the shared session.
    m_comments = std::make_unique<NotesCloudComments>(m_session);
    m_chat = std::make_unique<NotesCloudChat>(m_session);
    m_stills = std::make_unique<NotesCloudStills>(m_session);
    m_hosting = std::make_unique<NotesCloudHosting>(
        m_session, NotesCloudHosting::Links{[this] { return ensureRegistered(); }, [this] { return writerId(); }});
    m_drafts = std::make_unique<NotesCloudDrafts>(m_session, &m_requestCameraFrame);
    m_messages = std::make_unique<NotesCloudMessages>(m_session);
    // Notes found by the playback refresh are filtered by id, marker and author only. They skip
    // the live-mode and age checks of offerIncomingNoteToast, which would reject them during
    // playback.
    m_playbackNotes = std::make_unique<NotesCloudPlaybackNotes>(m_session, *m_stills, [this](const NoteEvent& note) {
        if (!shouldToastIncomingNote(note.id, note.isMarker, note.author.value_or(QString())))
            return;
        QString author = formatAuthorAndRole(note.author, note.authorRole);
        if (author.isEmpty())
            author = QStringLiteral("Someone");
        enqueueIncomingNoteToast({note.id, author, note.category, note.videoTimestamp, note.text});
    });
    m_outstanding = std::make_unique<NotesCloudOutstanding>(m_session, *m_playbackNotes);
    m_members = std::make_unique<NotesCloudMembers>(m_session, m_defaults, *m_playbackNotes);
    m_directorPull = std::make_unique<NotesCloudDirectorPull>(m_session);
    connect(m_directorPull.get(), &NotesCloudDirectorPull::liveCuepointsChanged, this,
            &NotesCloudClient::liveCuepointsChanged);
    m_directorPublish = std::make_unique<NotesCloudDirectorPublish>(m_session, *m_payload, *m_directorPull);
    connect(m_members.get(), &NotesCloudMembers::teamMembersChanged, this, &NotesCloudClient::teamMembersChanged);
    connect(m_playbackNotes.get(), &NotesCloudPlaybackNotes::accessDenialChanged, this,
            &NotesCloudClient::cloudAccessDenialChanged);
    connect(m_playbackNotes.get(), &NotesCloudPlaybackNotes::stillsWanted, this, &NotesCloudClient::stillsWanted);
    connect(m_messages.get(), &NotesCloudMessages::operatorMessage, this, &NotesCloudClient::cloudOperatorMessage);
    connect(m_messages.get(), &NotesCloudMessages::recordControl, this, &NotesCloudClient::cloudRecordControl);
    connect(m_hosting.get(), &NotesCloudHosting::stateChanged, this, &NotesCloudClient::hostStateChanged);
    connect(m_stills.get(), &NotesCloudStills::snapshotCacheRevisionChanged, this,
            &NotesCloudClient::snapshotCacheRevisionChanged);
    connect(m_comments.get(), &NotesCloudComments::commentsChanged, this, &NotesCloudClient::commentsChanged);
    connect(m_comments.get(), &NotesCloudComments::unreadChanged, this, &NotesCloudClient::unreadChanged);
    setUpTick();
}

NotesCloudClient::~NotesCloudClient()
{
    // Requests still out end here, while every part is alive; their
    // continuations find the client closing and touch nothing.
    m_session.closing = true;
    // The tick stops first so that no new job starts while the rest is taken down.
    m_tick->stop();
    m_outstanding->cancelPendingBible();
    m_subscriptions->clear();
    // Left to the members' own destruction, this would happen at a point set by their order of
    // declaration in the header.
    m_nam.reset();
}

// ---- Note stills (NotesCloudStills) ----

int NotesCloudClient::snapshotCacheRevision() const
{
    return m_stills->snapshotCacheRevision();
}

// This and the forwarding calls below are plain functions, not coroutines: they hand back the
// area's own task, so the checks after a wait are the area's.
QCoro::Task<void> NotesCloudClient::downloadNoteSnapshots(QList<NoteEvent> notes, QString code)
{
    return m_stills->downloadNoteSnapshots(std::move(notes), std::move(code));
}

void NotesCloudClient::uploadNoteSnapshot(const QUuid& id, const QByteArray& jpeg)
{
    m_stills->uploadNoteSnapshot(id, jpeg);
}

// ---- Cloud chat (NotesCloudChat) ----

QCoro::Task<std::optional<CorvalletKit::ChatFetchResult>> NotesCloudClient::fetchChat(std::optional<QString> cursor)
{
    return m_chat->fetchChat(std::move(cursor));
}

QCoro::Task<bool> NotesCloudClient::sendChatMessage(CorvalletKit::ChatMessage message)
{
    return m_chat->sendChatMessage(std::move(message));
}

QCoro::Task<QList<CorvalletKit::ChatMessage>> NotesCloudClient::fetchChatReplay(QString recordingID)
{
    return m_chat->fetchChatReplay(std::move(recordingID));
}

// ---- Comments and unread marks (NotesCloudComments) ----

QCoro::Task<void> NotesCloudClient::fetchComments(QUuid noteID)
{
    return m_comments->fetchComments(noteID);
}

QCoro::Task<bool> NotesCloudClient::postComment(QUuid noteID, QString body, std::optional<QString> parentID)
{
    return m_comments->postComment(noteID, std::move(body), std::move(parentID));
}

QCoro::Task<void> NotesCloudClient::fetchNotifications()
{
    return m_comments->fetchNotifications();
}

QCoro::Task<void> NotesCloudClient::markNoteNotificationsRead(QUuid noteID)
{
    return m_comments->markNoteNotificationsRead(noteID);
}

const QHash<QUuid, QList<CloudNoteComment>>& NotesCloudClient::commentsByNote() const
{
    return m_comments->commentsByNote();
}

const QHash<QUuid, QString>& NotesCloudClient::commentBlockedByNote() const
{
    return m_comments->commentBlockedByNote();
}

const QHash<QUuid, int>& NotesCloudClient::unreadByNote() const
{
    return m_comments->unreadByNote();
}

std::optional<QString> NotesCloudClient::signedInEmail() const
{
    return m_session.signedInEmail();
}

// Gets the show a push token if it has none. The result of createSession is dropped here, so a
// caller that needs the token has to look at the session again afterwards.
QCoro::Task<void> NotesCloudClient::ensureRegistered()
{
    QPointer<NotesCloudClient> self(this);
    // The show is registered again only for want of a token, never for one
    // that is still being read from the secret store.
    while (isAlive(self) && self->m_pushTokenReading)
        co_await qCoro(self.data(), &NotesCloudClient::pushTokenRead, std::chrono::seconds(1));
    if (!isAlive(self))
        co_return;
    if (!self->m_session.pushToken && self->m_session.sessionCode && !self->m_session.sessionCode->isEmpty()) {
        const QString show = self->m_session.appState ? self->m_session.appState->showName() : QString();
        co_await self->createSession(*self->m_session.sessionCode, show);
    }
}

// The pointer alone is not enough: a QPointer is cleared only in the QObject destructor, while
// continuations can already run during the client's own destructor. closing covers that stretch.
bool NotesCloudClient::isAlive(const QPointer<NotesCloudClient>& client)
{
    return client && !client->m_session.closing;
}

// Only swaps the objects that the payload and the areas read. Subscribing to their changes and
// starting the tick are left to the form with three arguments.
void NotesCloudClient::configure(AppState* appState, CueManager* cueManager)
{
    m_session.appState = appState;
    m_session.cueManager = cueManager;
}

void NotesCloudClient::configure(AppState* appState, CueManager* cueManager, ProjectManager* projectManager)
{
    // The old connections go first. Otherwise a second call would handle one change twice and go
    // on following the former objects.
    m_subscriptions->clear();
    configure(appState, cueManager);
    m_session.projectManager = projectManager;
    // The gate may be the shared one and outlive this client, so the handler captures nothing of
    // it.
    m_frame->gate().setLog([](const QString& line) {
        CorvalletKit::KitLog::warning(QStringLiteral("cloud"), line);
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("cloud"), line);
    });
    m_tick->start();
    if (appState) {
        subscribeToChanges(appState);
        // Remembers the text shown now, so a first signal that leaves it the same does not queue a
        // payload.
        m_lastLightingCueText = appState->lightingCue() ? appState->lightingCue()->displayText() : QString();
        *m_subscriptions += connect(appState, &AppState::lightingCueChanged, this, [this] {
            const QString text = m_session.appState && m_session.appState->lightingCue() ? m_session.appState->lightingCue()->displayText()
                                                                         : QString();
            // The cue can change without its text changing. Only a new text is queued here; the
            // property subscription made above handles the rest through schedulePush.
            if (text == m_lastLightingCueText)
                return;
            m_lastLightingCueText = text;
            m_pushLoop->queueFreshPayload();
        });
    }
    if (cueManager)
        subscribeToChanges(cueManager);
    m_outstanding->subscribeToShowBible(projectManager);
}

// Follows every notify signal found through the meta-object, so a property added later with such a
// signal is picked up without a change here. It serves both the app state and the cue manager.
void NotesCloudClient::subscribeToChanges(QObject* source)
{
    // The slot is looked up by its name in text. After a rename this would still compile, but the
    // lookup would fail and none of the connections below would be made.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("onObservedChange()"));
    const QMetaObject* meta = source->metaObject();
    QSet<int> connected;
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // Several properties may share one notify signal. The set holds signal indexes, so two
        // properties with the same index give one connection and one call per change.
        if (!property.hasNotifySignal() || connected.contains(property.notifySignalIndex()))
            continue;
        connected.insert(property.notifySignalIndex());
        *m_subscriptions += connect(source, property.notifySignal(), this, slot);
    }
    // The cue manager announces its lists through plain signals.
    for (const char* signal : {"notesChanged()", "cuesChanged()", "showEventsChanged()"}) {
        const int index = meta->indexOfSignal(signal);
        // The index is negative for a source without such a signal, as not every source has all
        // three. One that is already connected as a notify signal is not connected again.
        if (index >= 0 && !connected.contains(index)) {
            connected.insert(index);
            *m_subscriptions += connect(source, meta->method(index), this, slot);
        }
    }
}

// Takes no arguments so that signals of any signature can be connected to it. Which one fired does
// not matter, because the payload is built from the whole current state.
void NotesCloudClient::onObservedChange()
{
    m_pushLoop->schedulePush();
}

void NotesCloudClient::setMediaCueFallbackProvider(std::function<std::optional<QString>()> provider)
{
    m_payload->setMediaCueFallbackProvider(std::move(provider));
}

void NotesCloudClient::setShowStateProvider(std::function<QVariantMap()> provider)
{
    m_payload->setShowStateProvider(std::move(provider));
}

void NotesCloudClient::setPinProviders(std::function<QString()> stagePin, std::function<QString()> lanPin)
{
    m_payload->setPinProviders(std::move(stagePin), std::move(lanPin));
}

// Gives each job a condition, an interval in seconds and an action. Conditions and intervals are
// functions, so a job follows the state without being set again. Jobs that wait for the network
// run as coroutines holding a QPointer, since the client may be gone when they start. Nothing runs
// until configure starts the tick.
void NotesCloudClient::setUpTick()
{
    using Job = NotesCloudTick::Job;
    const auto hasCode = [this] { return m_session.sessionCode && !m_session.sessionCode->isEmpty(); };
    m_tick->setJob(Job::requestRateLog, {{}, {}, [this] { m_frame->logRequestRate(); }});
    // The heartbeat repeats the full state every 5 seconds even when nothing changed, but only
    // from the active host. Presence, below, is also sent by a computer that is not hosting.
    m_tick->setJob(Job::heartbeat,
                   {[this, hasCode] { return m_session.enabled && hasCode() && m_hosting->mode() == HostMode::active; },
                    [] { return 5.0; }, [this] { m_pushLoop->queueFreshPayload(); }});
    m_tick->setJob(Job::presence, {[this, hasCode] { return m_session.enabled && hasCode(); },
                                   [] { return kPresenceInterval; },
                                   [this] {
                                       QPointer<NotesCloudClient> self(this);
                                       spawnOnMain([self]() -> QCoro::Task<void> {
                                           if (isAlive(self))
                                               co_await self->sendPresence(false);
                                       });
                                   }});
    // The poll slows from 10 to 15 seconds as soon as there is at least one mesh peer.
    m_tick->setJob(Job::messagePoll, {{},
                                      [this] { return meshPeerCount() > 0 ? 15.0 : 10.0; },
                                      [this] { pollOperatorMessages(); }});
    // Needs only a code, not the enabled switch that the heartbeat and presence ask for.
    m_tick->setJob(Job::reportModePoll, {[hasCode] { return hasCode(); }, [] { return 30.0; },
                                         [this] {
                                             QPointer<NotesCloudClient> self(this);
                                             spawnOnMain([self]() -> QCoro::Task<void> {
                                                 if (isAlive(self))
                                                     co_await self->pullReportMode();
                                             });
                                         }});
    // setPlaybackPolling turns this on and off. One round makes several requests in a row, so it
    // can take longer than a single poll.
    m_tick->setJob(Job::playbackRefresh, {[this] { return m_playbackPollActive; }, [] { return 8.0; },
                                          [this] {
                                              QPointer<NotesCloudClient> self(this);
                                              spawnOnMain([self]() -> QCoro::Task<void> {
                                                  if (isAlive(self))
                                                      co_await self->runPlaybackPoll();
                                              });
                                          }});
    m_tick->setJob(Job::draftPoll, {[this] { return m_drafts->pollActive(); }, [this] { return m_drafts->pollInterval(); },
                                    [this] {
                                        QPointer<NotesCloudClient> self(this);
                                        spawnOnMain([self]() -> QCoro::Task<void> {
                                            if (isAlive(self))
                                                co_await self->pollDrafts();
                                        });
                                    }});
    m_tick->setJob(Job::memberPoll, {[this] { return m_memberPollActive; }, [] { return 30.0; },
                                     [this] {
                                         QPointer<NotesCloudClient> self(this);
                                         spawnOnMain([self]() -> QCoro::Task<void> {
                                             if (isAlive(self))
                                                 co_await self->fetchPendingMembers();
                                         });
                                     }});
    m_tick->setJob(Job::hostCheck, {[this] { return m_hosting->monitorActive(); }, [] { return 5.0; },
                                    [this] {
                                        QPointer<NotesCloudClient> self(this);
                                        spawnOnMain([self]() -> QCoro::Task<void> {
                                            if (isAlive(self))
                                                co_await self->checkHost();
                                        });
                                    }});
    // On between recordingStarted and recordingStopped. While realtime is connected the interval
    // goes from 5 to 15 seconds, and it drops back by itself when the connection is lost.
    m_tick->setJob(Job::syncPoll, {[this] { return m_syncPollActive; },
                                   [this] { return m_realtimeHub->isConnected() ? 15.0 : 5.0; },
                                   [this] {
                                       QPointer<NotesCloudClient> self(this);
                                       spawnOnMain([self]() -> QCoro::Task<void> {
                                           if (isAlive(self))
                                               co_await self->pollSync();
                                       });
                                   }});
}

// ---- Switches and show ----

void NotesCloudClient::setEnabled(bool enabled)
{
    // Compared before the switch is overwritten, so the signal comes only on a real change. The
    // live cuepoints are cleared whenever the switch is set to off, even if it was off already.
    const bool changed = m_session.enabled != enabled;
    m_session.enabled = enabled;
    if (!enabled)
        setLiveCuepoints({});
    if (changed)
        emit enabledChanged();
}

void NotesCloudClient::setCloudSnapshotsEnabled(bool enabled)
{
    m_session.cloudSnapshotsEnabled = enabled;
}

void NotesCloudClient::setSessionCode(const std::optional<QString>& code)
{
    // Setting the same code again must not clear the live cuepoints or announce a change.
    if (code == m_session.sessionCode)
        return;
    m_session.sessionCode = code;
    setLiveCuepoints({});
    emit sessionCodeChanged();
}

// Makes a show the current one. After the code is set there are three ways on: without a code
// realtime is disconnected; a token already in memory finishes the activation within this call;
// otherwise the token is read from the secret store and the callback finishes it. The first two
// emit pushTokenRead before returning, the third only when its read is done.
void NotesCloudClient::activateSessionCode(const std::optional<QString>& requested)
{
    std::optional<QString> code = requested;
    // An unusable code is treated as no code, so the previous show is left rather than kept. An
    // empty code passes this test and ends in the same branch below.
    if (code && !code->isEmpty() && !NotesCloudTokenStore::isUsableCode(*code)) {
        CorvalletKit::KitLog::warning(QStringLiteral("cloud-notes"),
                                      QStringLiteral("Ignoring a show code that is not letters and digits"));
        code.reset();
    }
    setSessionCode(code);
    // Done even when the code did not change, so activating the same show again also starts with
    // no note counted as confirmed.
    m_pushLoop->forgetConfirmedNotes();
    // Numbers the activations so that a late read can tell it is outdated. If show A starts read 1
    // and show B makes the number 2, A's callback finds 1 against 2 and leaves B's token alone.
    const quint64 number = ++m_pushTokenReadNumber;
    if (!code || code->isEmpty()) {
        // A read still under way is given up. The signal wakes whoever waits for it, and they find
        // the flag down.
        m_pushTokenReading = false;
        emit pushTokenRead();
        m_realtimeHub->disconnect();
        return;
    }
    // The token comes from the secret store's queue; what needs it (the
    // realtime channel, the polls, the host monitor, a push) starts or waits
    // until it is here.
    if (const auto held = m_tokens->cachedPushToken(*code)) {
        // Already in the store's memory: nothing to wait for.
        m_session.pushToken = *held;
        m_pushTokenReading = false;
        applyHostRole();
        if (m_session.projectManager)
            publishShowBible(m_session.projectManager->showBible());
        continueActivation(*code);
        emit pushTokenRead();
        return;
    }
    // The former show's token must not go out with requests for the new one while the new token is
    // being read.
    m_session.pushToken.reset();
    m_pushTokenReading = true;
    applyHostRole();
    if (m_session.projectManager)
        publishShowBible(m_session.projectManager->showBible());
    m_tokens->loadPushToken(*code, this, [this, number, code = *code](std::optional<QString> token) {
        if (number != m_pushTokenReadNumber)
            return;
        m_pushTokenReading = false;
        // One the service handed out meanwhile is newer than the one kept.
        if (!m_session.pushToken)
            m_session.pushToken = token;
        continueActivation(code);
        emit pushTokenRead();
    });
}

// Starts what had to wait for the token. It is also reached when the read found none: the member
// poll then stays off and startRealtime returns at once for the current show, until createSession
// brings a token and starts realtime itself.
void NotesCloudClient::continueActivation(const QString& code)
{
    startRealtime(code);
    QPointer<NotesCloudClient> self(this);
    spawnOnMain([self]() -> QCoro::Task<void> {
        if (isAlive(self))
            co_await self->pollSync();
    });
    m_memberPollActive = m_session.pushToken.has_value();
    m_tick->resetLastStart(NotesCloudTick::Job::memberPoll);
    refreshLiveCuepoints();
}

// Drops the waiting pushes first, so that no queued state follows the goodbye. sendPresence still
// needs the code and the token when its task starts, so they are left in place here.
void NotesCloudClient::leave()
{
    m_pushLoop->cancelDebounce();
    m_pushLoop->dropPending();
    m_memberPollActive = false;
    QPointer<NotesCloudClient> self(this);
    spawnOnMain([self]() -> QCoro::Task<void> {
        if (isAlive(self))
            co_await self->sendPresence(true);
    });
}

QString NotesCloudClient::presenceDisplayName() const
{
    std::optional<QString> taken;
    if (m_accountNames) {
        const auto [userName, userEmail] = m_accountNames();
        // The e-mail address stands in only when there is no name at all; a name that is present
        // but empty leads to the general label. A name of Ann is shown as "Ann · Corvallet".
        taken = userName ? userName : userEmail;
    }
    if (taken && !taken->isEmpty())
        return *taken + QStringLiteral(" \u00B7 Corvallet");
    return QStringLiteral("Corvallet (computer)");
}

namespace {

// Spaces and tabs (any space separator) off both ends; line breaks stay.
QString presenceTrimmed(const QString& text)
{
    // Two indexes close in from both ends. For two spaces, Ann and one space, start stops at 2 and
    // end at 5, so three characters remain. For blanks only, start reaches end and the result is
    // empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isSpace = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

}  // namespace

// Tells the service that this computer is here, or leaving, and takes the list of others from the
// same answer. A push token is required as a sign of a registered show, but the request itself
// carries the token chosen by the account rule.
QCoro::Task<void> NotesCloudClient::sendPresence(bool leaving)
{
    if (!m_session.pushToken || !m_session.sessionCode || m_session.sessionCode->isEmpty())
        co_return;
    const std::optional<QUrl> url = m_frame->showURL(*m_session.sessionCode, {QStringLiteral("presence")});
    if (!url)
        co_return;
    QJsonObject body;
    body.insert(QStringLiteral("clientId"), m_tokens->presenceClientID());
    body.insert(QStringLiteral("name"), presenceDisplayName());
    if (m_accountNames) {
        const std::optional<QString> email = m_accountNames().second;
        if (email && !email->isEmpty())
            body.insert(QStringLiteral("email"), *email);
    }
    if (leaving)
        body.insert(QStringLiteral("leaving"), true);
    QPointer<NotesCloudClient> self(this);
    const std::optional<QString> token = m_frame->tokenFor(NotesCloudRequestFrame::TokenRule::account, QString());
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, token, true),
                                                         QByteArrayLiteral("POST"),
                                                         NotesCloudRequestFrame::compactJson(body));
    if (!isAlive(self) || !result.hasAnswer())
        co_return;
    // After leaving, the names are emptied but the recently-left list is handed back as it is, so
    // only the names can cause a change signal.
    if (leaving) {
        applyPresence({}, m_cloudRecentlyLeft);
        co_return;
    }
    // A body that is not a JSON object gives an empty object here, and with it two empty lists.
    const QJsonObject answer = QJsonDocument::fromJson(result.answer().body).object();
    QStringList names;
    for (const QJsonValue& peer : answer.value(QLatin1String("peers")).toArray()) {
        const QJsonValue name = peer.toObject().value(QLatin1String("name"));
        if (!name.isString())
            continue;
        const QString trimmed = presenceTrimmed(name.toString());
        if (!trimmed.isEmpty())
            names << trimmed;
    }
    QList<RecentlyLeft> recent;
    for (const QJsonValue& entry : answer.value(QLatin1String("recent")).toArray()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue name = object.value(QLatin1String("name"));
        const QJsonValue seen = object.value(QLatin1String("lastSeen"));
        if (!name.isString() || !seen.isString())
            continue;
        const QString trimmed = presenceTrimmed(name.toString());
        // Times are tried with milliseconds and then without. An entry whose time parses neither
        // way is dropped, as is one with a blank name.
        QDateTime when = QDateTime::fromString(seen.toString(), Qt::ISODateWithMs);
        if (!when.isValid())
            when = QDateTime::fromString(seen.toString(), Qt::ISODate);
        if (trimmed.isEmpty() || !when.isValid())
            continue;
        recent.append({trimmed, when});
    }
    applyPresence(names, recent);
}

// Stores each list only if it differs from the held one and emits once for both, so the regular
// presence answers do not redraw an unchanged view.
void NotesCloudClient::applyPresence(const QStringList& names, const QList<RecentlyLeft>& recent)
{
    bool changed = false;
    if (names != m_cloudPresenceNames) {
        m_cloudPresenceNames = names;
        changed = true;
    }
    QStringList recentNames, heldNames;
    for (const RecentlyLeft& entry : recent)
        recentNames << entry.name;
    for (const RecentlyLeft& entry : m_cloudRecentlyLeft)
        heldNames << entry.name;
    // Only the names are compared, in their order. If Ann is reported as last seen at 10:05
    // instead of 10:00, the held entry keeps 10:00 and no signal is sent.
    if (recentNames != heldNames) {
        m_cloudRecentlyLeft = recent;
        changed = true;
    }
    if (changed)
        emit presenceChanged();
}

// Looks in memory, then in the user defaults, and only then makes a new UUID and stores it. The id
// therefore stays the same across restarts, and the payload and the hosting area use the same one.
QString NotesCloudClient::writerId()
{
    if (m_writerId.isEmpty()) {
        const std::optional<QString> stored = m_defaults.stringValue(QString::fromLatin1(CloudNotesSettingsKeys::writerId));
        if (stored && !stored->isEmpty()) {
            m_writerId = *stored;
        } else {
            m_writerId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            m_defaults.set(QString::fromLatin1(CloudNotesSettingsKeys::writerId), m_writerId);
        }
    }
    return m_writerId;
}

QString NotesCloudClient::newShowCode()
{
    return NotesCloudTokenStore::newShowCode();
}

bool NotesCloudClient::isOnline() const { return m_frame->isOnline(); }
bool NotesCloudClient::edgeBlocked() const { return m_frame->edgeBlocked(); }
QString NotesCloudClient::statusMessage() const { return m_frame->statusMessage(); }
std::optional<QDateTime> NotesCloudClient::lastActivityAt() const { return m_frame->lastActivityAt(); }
std::optional<QString> NotesCloudClient::bearerToken(const QString& code) const { return m_frame->bearerToken(code); }
const QSet<QUuid>& NotesCloudClient::syncedNoteIDs() const { return m_pushLoop->syncedNoteIDs(); }

QJsonObject NotesCloudClient::buildStatePayload() const
{
    NotesCloudPayload::Sources sources;
    sources.appState = m_session.appState;
    sources.cueManager = m_session.cueManager;
    sources.projectManager = m_session.projectManager;
    sources.snapshotsShared = m_session.cloudSnapshotsEnabled;
    sources.recordingStartedAtEpoch = m_recordingStartedAtEpoch;
    // The first use may create and store the id, which this const method could not do without the
    // cast.
    sources.writerId = const_cast<NotesCloudClient*>(this)->writerId();
    return m_payload->build(sources, NotesCloudSession::wallNowEpoch());
}

// ---- Requests ----

QCoro::Task<std::optional<QString>> NotesCloudClient::createSession(QString code, QString showName)
{
    // Registers the code with the service and keeps the push token it answers with. The result is
    // inverted from what one may expect: no value means success, and a text says what failed.
    QPointer<NotesCloudClient> self(this);
    if (!NotesCloudTokenStore::isUsableCode(code))
        co_return QStringLiteral("bad URL");
    const std::optional<QUrl> url =
        m_frame->urlFor({QStringLiteral("api"), QStringLiteral("livenotes"), QStringLiteral("create")});
    if (!url)
        co_return QStringLiteral("bad URL");
    // The show's password may still be on its way from the secret store.
    while (isAlive(self) && self->m_session.projectManager && self->m_session.projectManager->isLiveNotesCloudPasswordReading())
        co_await qCoro(self->m_session.projectManager.data(), &ProjectManager::liveNotesCloudPasswordChanged,
                       std::chrono::seconds(1));
    if (!isAlive(self))
        co_return QStringLiteral("no HTTP response");
    QJsonObject body;
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("showName"), showName);
    body.insert(QStringLiteral("liveActivity"), true);
    body.insert(QStringLiteral("chat"), m_session.projectManager ? m_session.projectManager->chatEnabled() : false);
    body.insert(QStringLiteral("chatStore"), m_session.projectManager ? m_session.projectManager->chatStoreEnabled() : false);
    if (m_accountNames) {
        const std::optional<QString> email = m_accountNames().second;
        if (email && !email->isEmpty())
            body.insert(QStringLiteral("ownerEmail"), *email);
    }
    if (m_session.appState && !m_session.appState->sessionReportCompanyName().isEmpty())
        body.insert(QStringLiteral("companyName"), m_session.appState->sessionReportCompanyName());
    const std::optional<QString> password = m_session.projectManager ? m_session.projectManager->liveNotesCloudPassword() : std::nullopt;
    // A missing or empty password is sent as an explicit null, whereas the e-mail address and
    // company name are left out when empty.
    body.insert(QStringLiteral("password"),
                password && !password->isEmpty() ? QJsonValue(*password) : QJsonValue(QJsonValue::Null));
    // Sent without a token, because this is the request that obtains one.
    const CloudResult result = co_await m_frame->perform(m_frame->makeRequest(*url, std::nullopt, true),
                                                         QByteArrayLiteral("POST"),
                                                         NotesCloudRequestFrame::compactJson(body));
    if (!isAlive(self))
        co_return QStringLiteral("no HTTP response");
    if (!result.hasAnswer()) {
        const QString text = QStringLiteral("network error: ") + result.error().message;
        NotesCloudSession::report(QStringLiteral("error"), QStringLiteral("cloud-notes"), QStringLiteral("createSession: ") + text, true);
        co_return text;
    }
    const int status = result.answer().statusCode;
    if (status == 0)
        co_return QStringLiteral("no HTTP response");
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    const QJsonValue token = document.isObject() ? document.object().value(QLatin1String("pushToken")) : QJsonValue();
    // A status of 200 is not enough: without a non-empty token in the body the creation counts as
    // failed and ends in the report below.
    if (status == 200 && token.isString() && !token.toString().isEmpty()) {
        m_session.pushToken = token.toString();
        m_tokens->savePushToken(*m_session.pushToken, code);
        m_frame->setOnline(true);
        CorvalletKit::KitLog::info(QStringLiteral("cloud-notes"), QStringLiteral("session created for ") + code);
        // Another show may have become current while the request was out. Realtime and the
        // cuepoints are started only if this code is still the one in use.
        if (m_session.sessionCode == code) {
            if (!m_realtimeHub->isConnected())
                startRealtime(code);
            refreshLiveCuepoints();
        }
        // The project's logo goes before the session report's. The upload is waited for, so
        // success is returned only after it, but a failed upload does not turn the result into a
        // failure.
        std::optional<QByteArray> logo = m_session.projectManager ? m_session.projectManager->showLogoData() : std::nullopt;
        if (!logo && m_session.appState)
            logo = m_session.appState->sessionReportLogoData();
        if (logo && !logo->isEmpty())
            co_await uploadLogo(code, *logo);
        co_return std::nullopt;
    }
    QString failure = QStringLiteral("session create failed (HTTP ") + QString::number(status) + QLatin1Char(')');
    // The service's own reason replaces the general text, so the status number is then no longer
    // part of the message.
    if (document.isObject() && document.object().value(QLatin1String("reason")).isString())
        failure = document.object().value(QLatin1String("reason")).toString();
    NotesCloudSession::report(QStringLiteral("error"), QStringLiteral("cloud-notes"),
           QStringLiteral("createSession ") + code + QStringLiteral(": ") + failure, true);
    co_return failure;
}

QCoro::Task<void> NotesCloudClient::uploadLogo(QString code, QByteArray image)
{
    // The session's token is preferred; bearerToken is asked only when there is none.
    const std::optional<QString> token = m_session.pushToken ? m_session.pushToken : m_frame->bearerToken(code);
    const std::optional<QUrl> url = m_frame->showURL(code, {QStringLiteral("logo")});
    if (!token || !url)
        co_return;
    QPointer<NotesCloudClient> self(this);
    // Decoding a picture is work for the pool, never for the main thread.
    const QByteArray png = co_await QtConcurrent::run(&NotesCloudClient::logoAsPNG, image);
    // The limit applies to the picture itself. The Base64 text sent is about a third longer, four
    // characters for every three bytes.
    if (!isAlive(self) || png.isEmpty() || png.size() > kMaxLogoBytes)
        co_return;
    const QJsonObject body{{QStringLiteral("imageBase64"), QString::fromLatin1(png.toBase64())}};
    co_await m_frame->perform(m_frame->makeRequest(*url, token, true), QByteArrayLiteral("POST"),
                              NotesCloudRequestFrame::compactJson(body));
}

// Hands the input back unchanged whenever it does not become a PNG: too many bytes, not readable,
// a side over 8192 pixels or a failed save. The size check in uploadLogo then decides; input over
// four times the limit is sure to be dropped there.
QByteArray NotesCloudClient::logoAsPNG(QByteArray image)
{
    // A picture too large for a logo is not decoded at all.
    if (image.size() > 4 * kMaxLogoBytes)
        return image;
    const QImage decoded = QImage::fromData(image);
    if (decoded.isNull() || decoded.width() > 8192 || decoded.height() > 8192)
        return image;
    QByteArray out;
    {
        // The buffer writes into out through a pointer, so the inner block ends it before out is
        // returned.
        QBuffer target(&out);
        if (!target.open(QIODevice::WriteOnly) || !decoded.save(&target, "PNG"))
            return image;
    }
    return out;
}

// Uses the same address as the upload, with a clear flag in place of the picture. The outcome is
// not passed on, so the caller cannot tell whether the logo is gone.
QCoro::Task<void> NotesCloudClient::clearLogo(QString code)
{
    const std::optional<QString> token = m_session.pushToken ? m_session.pushToken : m_frame->bearerToken(code);
    const std::optional<QUrl> url = m_frame->showURL(code, {QStringLiteral("logo")});
    if (!token || !url)
        co_return;
    const QJsonObject body{{QStringLiteral("clear"), true}};
    co_await m_frame->perform(m_frame->makeRequest(*url, token, true), QByteArrayLiteral("POST"),
                              NotesCloudRequestFrame::compactJson(body));
}

QCoro::Task<void> NotesCloudClient::pollSync()
{
    if (!m_session.enabled || !m_session.sessionCode || m_session.sessionCode->isEmpty())
        co_return;
    // Copied before the wait, so the sync mark is read and written for the show that was asked
    // about, even if another is current when the answer comes.
    const QString code = *m_session.sessionCode;
    const std::optional<QUrl> url = m_frame->showURL(code);
    if (!url)
        co_return;
    QPointer<NotesCloudClient> self(this);
    const CloudResult result =
        co_await m_frame->perform(m_frame->makeRequest(*url, m_frame->tokenFor(NotesCloudRequestFrame::TokenRule::show, code), false));
    // No answer at all is passed over quietly, as the next poll asks again; an answer with a
    // failing status is reported below.
    if (!isAlive(self) || !result.hasAnswer())
        co_return;
    const int status = result.answer().statusCode;
    if (status != 200) {
        NotesCloudSession::report(QStringLiteral("warning"), QStringLiteral("cloud"),
               QStringLiteral("Note sync-back failed: HTTP ") + QString::number(status)
                   + QStringLiteral(", cloud notes will not reach this recording"),
               true);
        co_return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
    if (!document.isObject())
        co_return;
    mergeSyncAnswer(code, document.object());
}

// Brings the service's notes into the cue manager. A note that is already here is never added
// again and can only gain a drawing; an unknown one is added if it is newer than the show's sync
// mark. The list is checked in full before the first change, and the mark moves only at the end.
void NotesCloudClient::mergeSyncAnswer(const QString& code, const QJsonObject& answer)
{
    const QJsonValue notesValue = answer.value(QLatin1String("notes"));
    if (!notesValue.isArray())
        return;
    const QJsonArray notes = notesValue.toArray();
    // One entry that is not an object rejects the whole answer, so a malformed list is not merged
    // in part.
    for (const QJsonValue& entry : notes)
        if (!entry.isObject())
            return;
    // Holds the ids in the codec's wire form, because they are compared below as plain strings
    // with what the service sent.
    QSet<QString> known;
    if (m_session.cueManager)
        for (const NoteEvent& note : m_session.cueManager->notes())
            known.insert(NotesCloudNoteCodec::wireID(note.id));
    const double mark = m_tokens->lastSyncedAt(code);
    int added = 0;
    bool annotated = false;
    double newest = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QJsonValue& entry : notes) {
        const QJsonObject object = entry.toObject();
        const QJsonValue epochValue = object.value(QLatin1String("wallClockEpoch"));
        // Counts every entry with a numeric time, even one skipped further down. With the mark at
        // 100, a new note at 105 and a known one at 110, one note is added and the mark moves to
        // 110.
        if (epochValue.isDouble())
            newest = std::max(newest, epochValue.toDouble());
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue text = object.value(QLatin1String("text"));
        if (!id.isString() || !text.isString() || text.toString().isEmpty())
            continue;
        if (known.contains(id.toString())) {
            const QJsonValue drawing = object.value(QLatin1String("annotation"));
            const QList<AnnotationShape> shapes =
                drawing.isArray() ? AnnotationShape::fromDictionaries(drawing.toArray()) : QList<AnnotationShape>();
            const QUuid uuid = QUuid::fromString(id.toString());
            if (shapes.isEmpty() || uuid.isNull() || !m_session.cueManager)
                continue;
            for (const NoteEvent& local : m_session.cueManager->notes()) {
                // A drawing is only filled in where the local note has none; one made here is not
                // replaced by the service's.
                if (local.id == uuid && (!local.annotation || local.annotation->isEmpty())) {
                    m_session.cueManager->setNoteAnnotation(shapes, uuid);
                    annotated = true;
                }
            }
            continue;
        }
        // A note without a numeric time counts as 0, so it is not added once the mark is 0 or
        // later.
        const double epoch = epochValue.isDouble() ? epochValue.toDouble() : 0.0;
        // A time equal to the mark is old: with the mark at 110, a note at 110 is skipped and one
        // at 110.5 goes on. Written as a negation, the test also skips a value that compares with
        // nothing.
        if (!(epoch > mark))
            continue;
        const std::optional<NoteEvent> note = NotesCloudNoteCodec::decodeSyncBackNote(object);
        if (!note || !m_session.cueManager)
            continue;
        m_session.cueManager->addNote(*note);
        ++added;
        // Adding a note does not mean showing it: the toast has its own tests for live mode, age
        // and author.
        offerIncomingNoteToast({note->id, note->author, note->authorRole, note->category, note->videoTimestamp,
                                note->text, epoch, NotesCloudNoteCodec::syncBackIsMarker(object)},
                               now);
    }
    // Saved once after the loop, however many notes received a drawing.
    if (annotated && m_session.cueManager)
        m_session.cueManager->saveMetadata(std::nullopt);
    // If nothing was added, the mark stays where it was and the same entries are compared again at
    // the next poll.
    if (added > 0) {
        m_tokens->setLastSyncedAt(newest, code);
        emit notesSynced(added);
    }
    m_frame->setOnline(true);
}

void NotesCloudClient::startRealtime(const QString& code)
{
    // The current show needs its push token first. Activation and createSession both call this
    // again once they have one, and this early return does not count as an attempt.
    if (m_session.sessionCode == code && !m_session.pushToken)
        return;
    // Noted before the token and the request are tried, so a failed attempt also holds back the
    // next one from the push loop for 30 seconds.
    m_lastRealtimeAttempt = m_tick->now();
    CorvalletKit::RealtimeHub* hub = m_realtimeHub.get();
    // The hub's configuration is read when a line is logged, not now, so the key and address in
    // use at that moment are the ones removed. The handler lives in the hub it points to, so the
    // pointer stays valid.
    hub->debugLog = [hub](const QString& message) {
        CorvalletKit::KitLog::info(QStringLiteral("realtime"), notesCloudRedacted(message, hub->config()));
    };
    const std::optional<QString> token = m_frame->bearerToken(code);
    if (!token) {
        NotesCloudSession::report(QStringLiteral("warning"), QStringLiteral("realtime"),
               QStringLiteral("no auth token for ") + code + QStringLiteral(", socket not started (retries on next push)"),
               true);
        return;
    }
    const std::optional<QUrl> url = m_frame->showURL(code, {QStringLiteral("realtime")});
    if (!url)
        return;
    QPointer<NotesCloudClient> self(this);
    const QNetworkRequest request = m_frame->makeRequest(*url, token, false);
    spawnOnMain([self, request]() -> QCoro::Task<void> {
        if (!isAlive(self))
            co_return;
        const CloudResult result = co_await self->m_frame->perform(request);
        if (!isAlive(self))
            co_return;
        if (!result.hasAnswer()) {
            NotesCloudSession::report(QStringLiteral("warning"), QStringLiteral("realtime"),
                         QStringLiteral("config fetch failed (network)"), true);
            co_return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(result.answer().body);
        const QJsonObject object = document.object();
        const QJsonValue url = object.value(QLatin1String("url"));
        const QJsonValue key = object.value(QLatin1String("anonKey"));
        const QJsonValue topic = object.value(QLatin1String("topic"));
        // All three strings are needed to connect. A body that is no JSON object gives undefined
        // values, which fail the same tests.
        if (result.answer().statusCode != 200 || !document.isObject() || !url.isString() || !key.isString()
            || !topic.isString()) {
            NotesCloudSession::report(QStringLiteral("warning"), QStringLiteral("realtime"),
                         QStringLiteral("config fetch rejected (HTTP ") + QString::number(result.answer().statusCode)
                             + QLatin1Char(')'),
                         true);
            co_return;
        }
        self->m_realtimeHub->connect({url.toString(), key.toString(), topic.toString()});
        // Realtime can be started many times in one run. Without dropping the earlier
        // subscription, each start would add another handler and one draft event would be handled
        // several times.
        self->m_realtimeHub->unsubscribe(self.data());
        self->m_realtimeHub->subscribe(QStringLiteral("draft"), self.data(), [self](const QJsonValue&) {
            if (isAlive(self))
                self->onRealtimeDraft();
        });
    });
}

// Sends and forgets: the caller learns nothing of the outcome. The address, token and body are
// fixed now, so a change of show before the task runs does not redirect the action.
void NotesCloudClient::postChatAction(const QString& action, const QJsonObject& body)
{
    if (!m_session.enabled || !m_session.sessionCode || !m_session.pushToken)
        return;
    const std::optional<QUrl> url = m_frame->showURL(*m_session.sessionCode, {QStringLiteral("chat"), action});
    if (!url)
        return;
    QPointer<NotesCloudClient> self(this);
    const QNetworkRequest request = m_frame->makeRequest(*url, m_session.pushToken, true);
    const QByteArray bytes = NotesCloudRequestFrame::compactJson(body);
    spawnOnMain([self, request, bytes]() -> QCoro::Task<void> {
        if (isAlive(self))
            co_await self->m_frame->perform(request, QByteArrayLiteral("POST"), bytes);
    });
}

void NotesCloudClient::pushOfflineOnQuit()
{
    if (!m_session.enabled || !m_session.sessionCode || !m_session.pushToken)
        return;
    // Code, token and payload are handed over ready-made, since the push loop cannot count on a
    // later turn of the event loop to fetch them while the application quits.
    m_pushLoop->pushOfflineOnQuit(*m_session.sessionCode, *m_session.pushToken, buildStatePayload());
}

void NotesCloudClient::setPlaybackPolling(bool playbackWithoutRecording)
{
    // Switched off first, so a call with false, with the service disabled or without a code ends a
    // poll that was running.
    m_playbackPollActive = false;
    if (playbackWithoutRecording && m_session.enabled && m_session.sessionCode) {
        m_tick->resetLastStart(NotesCloudTick::Job::playbackRefresh);
        m_playbackPollActive = true;
    }
}

// ---- Incoming note toasts ----

bool NotesCloudClient::enqueueIncomingNoteToast(const IncomingNoteToast& toast)
{
    // The ids outlive the toasts: neither clearing the list nor dropping the oldest forgets them.
    // A note that arrives through both the sync poll and the playback refresh is therefore shown
    // once.
    if (m_toastedNoteIDs.contains(toast.id))
        return false;
    m_toastedNoteIDs.insert(toast.id);
    m_incomingNoteToasts.append(toast);
    // Over the limit the oldest toast goes first, so the newest note is always kept.
    while (m_incomingNoteToasts.size() > kMaxIncomingNoteToasts)
        m_incomingNoteToasts.removeFirst();
    emit incomingNoteToastsChanged();
    return true;
}

void NotesCloudClient::clearIncomingNoteToasts()
{
    if (m_incomingNoteToasts.isEmpty())
        return;
    m_incomingNoteToasts.clear();
    emit incomingNoteToastsChanged();
}

bool NotesCloudClient::shouldToastIncomingNote(const QUuid& noteID, bool isMarker, const QString& author) const
{
    const bool createdHere = m_session.cueManager && m_session.cueManager->notesCreatedOnThisMac.contains(noteID);
    if (isMarker || createdHere)
        return false;
    const QString folded = notesCloudFoldedName(author);
    // A note without an author cannot be matched with this user, so it is shown.
    if (folded.isEmpty())
        return true;
    // The user may sign notes with the stored author name, the account name or the e-mail address;
    // a match with one of them hides the toast. Upper case and outer blanks do not count, so " Ann
    // " and "ann" are the same.
    QList<std::optional<QString>> ownNames{m_defaults.stringValue(QString::fromLatin1(kAuthorNameKey))};
    if (m_accountNames) {
        const auto [userName, userEmail] = m_accountNames();
        ownNames << userName << userEmail;
    }
    for (const std::optional<QString>& own : ownNames)
        if (own && notesCloudFoldedName(*own) == folded)
            return false;
    return true;
}

// The stricter way in, for notes from the sync poll: only in live mode and only for recent notes.
// Returns true only if a toast was really added, so a note shown before gives false.
bool NotesCloudClient::offerIncomingNoteToast(const ArrivedNote& note, const QDateTime& now)
{
    if (!m_session.appState || m_session.appState->modeState() != AppMode::live)
        return false;
    const double nowEpoch = double(now.toMSecsSinceEpoch()) / 1000.0;
    // The note must lie within 120 seconds of now, before or after, which allows for clocks that
    // differ a little. One written 90 seconds ago passes, one of 300 seconds ago does not, so
    // catching up after a break does not flood the screen.
    if (!(std::abs(note.wallClockEpoch - nowEpoch) < 120.0))
        return false;
    if (!shouldToastIncomingNote(note.id, note.isMarker, note.author.value_or(QString())))
        return false;
    QString author = formatAuthorAndRole(note.author, note.role);
    if (author.isEmpty())
        author = QStringLiteral("Someone");
    return enqueueIncomingNoteToast({note.id, author, note.category, note.videoTimestamp, note.text});
}

// ---- Recording ----

void NotesCloudClient::recordingStarted(const QDateTime& start)
{
    const double epoch = double(start.toMSecsSinceEpoch()) / 1000.0;
    // The start time is set before the payload is queued at the end, so the state sent for the new
    // take can carry it.
    m_recordingStartedAtEpoch = epoch;
    m_directorPublish->setLastRecordingStartedAtEpoch(epoch);
    m_drafts->startTake();
    m_tick->resetLastStart(NotesCloudTick::Job::draftPoll);
    m_syncPollActive = true;
    m_tick->resetLastStart(NotesCloudTick::Job::syncPoll);
    m_pushLoop->queueRecordingPayload();
}

void NotesCloudClient::recordingStopped()
{
    // Queued while the start time is still set; it is cleared only afterwards. Swapping the two
    // would take the time away from a payload built during this call.
    m_pushLoop->queueRecordingPayload();
    m_recordingStartedAtEpoch.reset();
    m_syncPollActive = false;
    m_drafts->stopTake();
    QPointer<NotesCloudClient> self(this);
    // The sync poll is off now, so one last fetch picks up notes that arrived since its previous
    // round.
    spawnOnMain([self]() -> QCoro::Task<void> {
        if (isAlive(self))
            co_await self->pollSync();
    });
}

// ---- The playback poll ----

QCoro::Task<void> NotesCloudClient::runPlaybackPoll()
{
    // Makes one round in a fixed order: notes, director data, unread marks, then the comment
    // threads. Each step waits for the one before, so the requests do not go out all at once, and
    // the round ends as soon as the client is gone.
    QPointer<NotesCloudClient> self(this);
    QCoro::Task<void> notes = refreshPlaybackNotes();
    co_await notes;
    if (!isAlive(self))
        co_return;
    QCoro::Task<void> director = pullDirectorDataForPlayback();
    co_await director;
    if (!isAlive(self))
        co_return;
    QCoro::Task<void> unread = fetchNotifications();
    co_await unread;
    if (!isAlive(self))
        co_return;
    // A copy of the keys, because the fetches below can change the hash while this loop waits.
    // Only notes that already have an entry there are refreshed.
    const QList<QUuid> threads = m_comments->commentsByNote().keys();
    for (const QUuid& id : threads) {
        QCoro::Task<void> thread = fetchComments(id);
        co_await thread;
        if (!isAlive(self))
            co_return;
    }
}

}  // namespace corvallet
