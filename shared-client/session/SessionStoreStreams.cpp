// The state flow of a session: the LAN event stream, the cloud poll with its
// failure bookkeeping, the stale watchdog, presence, latency and the realtime set-up.
#include "SessionStore.h"

#include "shared-client/CloudAuth.h"
#include "shared-client/CloudGateError.h"
#include "shared-client/CloudService.h"
#include "shared-client/CrewHTTP.h"
#include "shared-client/NotesAPIError.h"
#include "shared-client/TelemetrySink.h"
#include "shared-client/net/SSEClient.h"
#include "shared-client/misc/SnapshotCache.h"
#include "shared-client/notes/CloudNotesClient.h"

#include <foundation/MainThread.h>
#include <foundation/Tasks.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <algorithm>
#include <cmath>

namespace CorvalletKit {

using namespace std::chrono_literals;

namespace {

// How long logResume keeps recording after a resume or a wake.
constexpr auto kResumeWindow = 90s;
constexpr auto kResumeSpacing = 5s;
// For this long after a wake, ordinary fetch errors are not counted and isStale reports false, so
// a network that is still coming up does not raise a warning.
constexpr auto kWakeGrace = 10s;
constexpr double kPlausibleEpoch = 1'000'000'000;

// One map for the whole process, shared by all stores and guarded by the mutex. The key is the
// show code in upper case.
struct SessionRealtimeCache {
    QMutex mutex;
    QHash<QString, RealtimeHub::Config> configs;
};

SessionRealtimeCache& sessionRealtimeCache()
{
    static SessionRealtimeCache cache;
    return cache;
}

// Treats a missing, non-finite or too small stamp as no stamp. A host that sends 0 thus never
// enters an age or latency sum; 1'700'000'000 passes unchanged.
std::optional<double> sessionPlausible(std::optional<double> epoch)
{
    if (!epoch || !std::isfinite(*epoch) || *epoch <= kPlausibleEpoch)
        return std::nullopt;
    return epoch;
}

}  // namespace

// Affects every store in the process but no open socket. The next setUpRealtime finds nothing
// cached and fetches the configuration anew.
void SessionStore::clearRealtimeConfigCache()
{
    SessionRealtimeCache& cache = sessionRealtimeCache();
    QMutexLocker lock(&cache.mutex);
    cache.configs.clear();
}

// Lines are dropped unless a resume or wake opened the window, so normal polling does not fill the
// log.
void SessionStore::logResume(const QString& line)
{
    if (!m_resumeLogUntil || m_clock.now() >= *m_resumeLogUntil)
        return;
    m_resumeLog.append(line);
    TelemetrySink::shared().record(QStringLiteral("info"), QStringLiteral("resume"), line);
}

void SessionStore::recordLatencySample(std::chrono::nanoseconds sentAt)
{
    const double roundTrip = corvallet::Clock::toSeconds(m_clock.now() - sentAt);
    // A negative time or one of 30 s and more is dropped rather than blended in, since a single
    // such value would distort the average for many samples.
    if (roundTrip < 0 || roundTrip >= 30)
        return;
    const double sample = roundTrip * 0.5;
    // Half the round trip stands for one direction, and a new sample weighs 30 percent. With 0.2 s
    // held and a round trip of 0.2 s the sample is 0.1, giving 0.03 + 0.14 = 0.17 s. The first
    // sample is taken as it is.
    const double next = m_latencySeconds ? sample * 0.3 + *m_latencySeconds * 0.7 : sample;
    if (m_latencySeconds == next)
        return;
    m_latencySeconds = next;
    emit latencyChanged();
}

void SessionStore::mergeStamp(const ServerState& state)
{
    const std::chrono::nanoseconds now = m_clock.now();
    // Only a changed stamp counts as fresh. A host that repeats the same stamp leaves
    // m_freshUpdateAt behind, so isStale can become true although answers keep coming.
    if (auto stamp = sessionPlausible(state.ltcSampledAtEpoch); stamp && stamp != m_lastStamp) {
        m_lastStamp = stamp;
        m_freshUpdateAt = now;
    }
    if (state.lightingCue != m_lastSeenLightingCue) {
        if (!m_lastSeenLightingCue.isEmpty() || !state.lightingCue.isEmpty()) {
            if (auto changedAt = sessionPlausible(state.lightingCueChangedAt)) {
                // The host's clock is subtracted from this one. Results outside 0 to 30 s are
                // ignored, which covers clocks that disagree and a cue that was already long on
                // when first seen.
                const double delay = wallNow() - *changedAt;
                if (delay >= 0 && delay < 30)
                    m_cueLatencySeconds = m_cueLatencySeconds ? delay * 0.3 + *m_cueLatencySeconds * 0.7 : delay;
            }
        }
        m_lastSeenLightingCue = state.lightingCue;
    }
}

// The state from the first fetch, the stream, the poll and the wake fetch all goes through here. A
// caller passes sentAt to have the round trip timed here; fetchStateNow has already timed its own
// and passes none, so no sample counts twice.
void SessionStore::applyState(const ServerState& state, std::optional<std::chrono::nanoseconds> sentAt)
{
    if (sentAt)
        recordLatencySample(*sentAt);
    const std::chrono::nanoseconds now = m_clock.now();
    // A stale answer is the host's last state, made while its main thread
    // was too busy to make a new one. Only one made after the state shown
    // (by the host's stamp on both) takes its place; otherwise the state
    // shown stays, said to be the host's last while it is busy.
    const std::optional<double> made = sessionPlausible(state.ltcSampledAtEpoch);
    // Without a state on show there is nothing to keep, so even a stale first answer is taken.
    if (state.stale && m_stateAt) {
        const std::optional<double> shown = sessionPlausible(m_state.ltcSampledAtEpoch);
        // A missing stamp on either side counts as not newer. With 1'700'000'100 shown, a stale
        // answer stamped 1'700'000'095 is turned away and one stamped 1'700'000'103 takes its
        // place.
        if (!made || !shown || *made <= *shown) {
            if (!m_state.stale) {
                ServerState said = m_state;
                said.stale = true;
                setState(said);
            }
            setHostRefusal(QString());
            setStatus(ConnectionStatus::connected);
            // The host did answer, so the poll and the watchdog may count it. m_stateAt and the
            // fresh stamp stay put, because the state shown has not become any newer.
            m_lastUpdateAt = now;
            return;
        }
    }
    setState(state);
    setHostRefusal(QString());
    m_ticker.ingestState(state, wallNow());
    emit tickerChanged();
    setStatus(ConnectionStatus::connected);
    m_lastUpdateAt = now;
    m_stateAt = now;
    // Its take time ran on since the host made it (as far as the two
    // clocks agree, and never from the future).
    if (state.stale && made) {
        // A state made 5 s ago puts m_stateAt 5 s back. One stamped 2 s ahead of this clock gives
        // age 0, and the age is capped at an hour.
        const double age = std::clamp(wallNow() - *made, 0.0, 3600.0);
        m_stateAt = now - std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(age));
    }
    mergeStamp(state);
    if (m_endpoint && !state.showCode.isEmpty())
        rememberCloudCode(state.showCode, *m_endpoint);
    if (m_endpoint)
        (m_options.snapshots ? *m_options.snapshots : SnapshotCache::shared()).prefetch(state.notes, *m_endpoint);
}

QCoro::Task<void> SessionStore::flushPendingNotes()
{
    std::weak_ptr<bool> alive = m_alive;
    // The local pointer keeps the API alive through the wait even if m_api is replaced. Without an
    // API nothing is sent, but the counts below are still brought up to date.
    if (std::shared_ptr<const NotesAPI> api = m_api) {
        const int sent = co_await m_queue->flush(api);
        (void)sent;
    }
    if (alive.expired())
        co_return;
    // An empty stoppedBy means nothing held the queue up, so the relay no longer has to wait for
    // the host.
    if (m_queue->stoppedBy().isEmpty())
        m_relayWaitsForHost = false;
    // The signal goes out only when the number differs from the one last announced; this runs
    // after every applied stream state and would otherwise repeat itself.
    if (m_pendingNoteCount != m_queue->count()) {
        m_pendingNoteCount = m_queue->count();
        emit pendingNoteCountChanged(m_pendingNoteCount);
    }
    if (m_heldNoteCount != m_queue->heldCount()) {
        m_heldNoteCount = m_queue->heldCount();
        emit heldNoteCountChanged(m_heldNoteCount);
    }
}

// --- LAN -----------------------------------------------------------------

void SessionStore::startLanStream()
{
    // Generation and API are fixed now. If the session changes during the first fetch, the task
    // ends before it opens a stream to the host that was left.
    const std::uint64_t generation = m_generation;
    const std::shared_ptr<NotesAPI> api = m_api;
    if (!api)
        return;
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), generation, api]() -> QCoro::Task<void> {
        if (alive.expired() || !isCurrent(generation))
            co_return;
        const std::chrono::nanoseconds sentAt = m_clock.now();
        const corvallet::Expected<ServerState> first = co_await api->fetchState();
        if (alive.expired() || !isCurrent(generation))
            co_return;
        if (first) {
            applyState(*first, sentAt);
            m_lanAttempts = 0;
        } else {
            // Only a refusal for too many tries has an effect there; after any other error the
            // stream opened below is what brings the session up.
            noteLanRefusal(first.error(), generation);
        }
        // The stream is opened whether or not the first fetch worked.
        SSEClient* events = api->events(this);
        events->setBackoffUnit(m_options.streamBackoffUnit);
        m_events = events;
        QObject::connect(events, &SSEClient::stateReceived, this, [this, generation](const ServerState& state) {
            if (!isCurrent(generation))
                return;
            applyState(state, std::nullopt);
            m_lanAttempts = 0;
            corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<void> {
                if (!alive.expired())
                    co_await flushPendingNotes();
            });
        });
        // Only the loss is taken from this signal. Connected is set by applyState, so an open
        // stream that has delivered no state yet does not count as connected.
        QObject::connect(events, &SSEClient::connectedChanged, this, [this, generation](bool connected) {
            if (!connected && isCurrent(generation))
                setStatus(ConnectionStatus::disconnected);
        });
        events->start();
        // After a failed first fetch the notes wait for the first state on the stream, whose
        // handler flushes them.
        if (first)
            co_await flushPendingNotes();
    });
}

// Turns a "too many tries" answer into a message with a time and one timed retry. A retry refused
// again comes back here, so the chain lasts until the host answers with a state, another error
// comes or the session changes.
void SessionStore::noteLanRefusal(const corvallet::Error& error, std::uint64_t generation)
{
    const std::optional<NotesAPIError> refused = NotesAPIError::from(error);
    if (!refused || refused->kind != NotesAPIError::Kind::tooManyTries)
        return;
    // A retryAfter of 0 or less becomes 1 s, so the retry cannot turn into a tight loop.
    const int wait = std::max(1, refused->retryAfter);
    const QString at = QDateTime::fromMSecsSinceEpoch(qint64((wallNow() + wait) * 1000)).toString(QStringLiteral("HH:mm:ss"));
    setHostRefusal(QStringLiteral("The host is being guessed at: strangers are trying PINs on it, so it lets this "
                                  "station in at %1 at the earliest. It asks again then by itself.")
                       .arg(at));
    m_lanRetryWork = after(std::chrono::seconds(wait), [this, generation] {
        const std::shared_ptr<NotesAPI> api = m_api;
        // The stream may have connected during the wait, and then the extra fetch is not needed.
        if (!isCurrent(generation) || !api || m_status == ConnectionStatus::connected)
            return;
        corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), generation, api]() -> QCoro::Task<void> {
            const std::chrono::nanoseconds sentAt = m_clock.now();
            const corvallet::Expected<ServerState> state = co_await api->fetchState();
            if (alive.expired() || !isCurrent(generation))
                co_return;
            if (state)
                applyState(*state, sentAt);
            else
                noteLanRefusal(state.error(), generation);
        });
    });
}

void SessionStore::setHostRefusal(const QString& text)
{
    if (m_hostRefusal == text)
        return;
    m_hostRefusal = text;
    emit hostRefusalChanged();
}

void SessionStore::latencyProbeTick()
{
    const std::uint64_t generation = m_generation;
    // Set again before the checks, so probing picks up by itself once the session is connected.
    m_latencyWork = after(kLatencyProbeInterval, [this] { latencyProbeTick(); });
    if (m_status != ConnectionStatus::connected || !m_api)
        return;
    const std::shared_ptr<NotesAPI> api = m_api;
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), generation, api]() -> QCoro::Task<void> {
        if (alive.expired() || !isCurrent(generation))
            co_return;
        const std::chrono::nanoseconds sentAt = m_clock.now();
        const corvallet::Expected<ServerState> probe = co_await api->fetchState();
        // The document itself is not applied: this only times the round trip.
        if (!alive.expired() && isCurrent(generation) && probe)
            recordLatencySample(sentAt);
    });
}

void SessionStore::presenceTick()
{
    const std::uint64_t generation = m_generation;
    // Set again before the checks, so a name entered later is announced at the next tick without
    // anyone restarting the loop.
    m_presenceWork = after(kPresenceInterval, [this, generation] {
        if (isCurrent(generation))
            presenceTick();
    });
    const QString name = authorName();
    if (name.isEmpty() || !m_api)
        return;
    const std::shared_ptr<NotesAPI> api = m_api;
    // The task captures the API and the name but not the store, so it needs no check that the
    // store is alive.
    corvallet::spawnOnMain([api, name]() -> QCoro::Task<void> {
        const corvallet::Expected<void> announced = co_await api->presence(name);
        (void)announced;
    });
}

// --- Cloud ---------------------------------------------------------------

QCoro::Task<void> SessionStore::fetchStateNow()
{
    if (!m_api || !m_endpoint)
        co_return;
    const std::shared_ptr<NotesAPI> api = m_api;
    const std::uint64_t generation = m_generation;
    std::weak_ptr<bool> alive = m_alive;
    const std::chrono::nanoseconds sentAt = m_clock.now();
    // Noted at the start of the request, not at its answer: requestStateFetch and the poll's
    // backoff both measure from here, also when the request fails.
    m_lastStateFetchAt = sentAt;
    const corvallet::Expected<ServerState> result = co_await api->fetchState();
    if (alive.expired() || !isCurrent(generation))
        co_return;
    if (result) {
        recordLatencySample(sentAt);
        if (auto stamp = result->ltcSampledAtEpoch)
            logResume(QStringLiteral("poll \u2192 200, stamp age %1s").arg(QString::number(wallNow() - *stamp, 'f', 0)));
        else
            logResume(QStringLiteral("poll \u2192 200 (no stamp)"));
        // One good answer ends the backoff and takes the banner down, whatever failed before.
        m_stateFailureStreak = 0;
        m_networkFailureStreak = 0;
        setCloudUnreachable(false);
        applyState(*result, std::nullopt);
        co_await flushPendingNotes();
        co_return;
    }
    const corvallet::Error& error = result.error();
    const auto notesError = NotesAPIError::from(error);
    // The server was reached, so a 401 slows the poll through the state streak but clears the
    // network streak and raises no banner.
    if (notesError && notesError->kind == NotesAPIError::Kind::unauthorized) {
        logResume(QStringLiteral("poll \u2192 401 (token rejected)"));
        ++m_stateFailureStreak;
        m_networkFailureStreak = 0;
        co_return;
    }
    // The request was held back by the gate. The poll slows down, but the network streak is left
    // alone; only the paused kind shows the banner, and it does so at once.
    if (CloudGateError::isGateError(error)) {
        logResume(QStringLiteral("poll \u2192 held back: ") + error.message);
        ++m_stateFailureStreak;
        if (error.code == int(CloudGateError::Kind::paused) && !m_cloudUnreachable) {
            setCloudUnreachable(true);
            TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("cloud"),
                                           CloudService::hostName()
                                               + QStringLiteral(" refusing this network \u2014 breaker paused, unreachable banner shown"));
        }
        co_return;
    }
    logResume(QStringLiteral("poll \u2192 error/timeout: %1").arg(error.code));
    // Errors during the wake grace leave both streaks untouched. With the state streak at 0 the
    // poll keeps trying at its one-second tick instead of backing off.
    if (m_graceUntil && m_clock.now() < *m_graceUntil)
        co_return;
    ++m_stateFailureStreak;
    ++m_networkFailureStreak;
    // Two failures in a row are tolerated and the third raises the banner. The flag test keeps
    // later failures from recording the same event again.
    if (m_networkFailureStreak >= 3 && !m_cloudUnreachable) {
        setCloudUnreachable(true);
        TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("cloud"),
                                       QStringLiteral("state fetch failing (%1 consecutive) \u2014 unreachable banner shown")
                                           .arg(m_networkFailureStreak));
    }
}

// Runs about once a second and only decides whether a fetch is due. The next tick is set after the
// fetch has finished, so this loop never has two requests open at once.
void SessionStore::cloudPollTick()
{
    const std::uint64_t generation = m_generation;
    if (!isCurrent(generation))
        return;
    const std::chrono::nanoseconds now = m_clock.now();
    std::chrono::nanoseconds pace = 2s;
    // While broadcasts arrive they trigger fetches themselves, so the poll is only a backstop at 6
    // s. With the socket down, or quiet for 6 s, it returns to 2 s.
    if (m_hub->isConnected()) {
        if (auto last = m_hub->lastEventAt(); last && now - *last < 6s)
            pace = 6s;
    }
    bool due = false;
    if (m_stateFailureStreak < 1) {
        due = !m_lastUpdateAt || now - *m_lastUpdateAt >= pace;
    } else {
        // The wait doubles with each failure: 4, 8, 16 and 32 s for streaks 1 to 4. Streak 5 gives
        // 64, cut to 60, and the inner limit keeps the shift from growing further.
        const auto backoff = std::chrono::seconds(std::min(2 * (1 << std::min(m_stateFailureStreak, 5)), 60));
        due = !m_lastStateFetchAt || now - *m_lastStateFetchAt >= backoff;
    }
    auto next = [this, generation] {
        if (isCurrent(generation))
            m_pollWork = after(1s, [this] { cloudPollTick(); });
    };
    if (!due) {
        next();
        return;
    }
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), next]() -> QCoro::Task<void> {
        if (alive.expired())
            co_return;
        co_await fetchStateNow();
        if (!alive.expired())
            next();
    });
}

// Thins out bursts of broadcasts. The first fetches at once; those that follow within
// kBroadcastSpacing share one fetch at the end of the spacing, so the last change is still picked
// up.
void SessionStore::requestStateFetch()
{
    const std::chrono::nanoseconds now = m_clock.now();
    // With no earlier fetch an hour stands in, which is meant to exceed the spacing and so fetch
    // immediately.
    const std::chrono::nanoseconds since = m_lastStateFetchAt ? now - *m_lastStateFetchAt : std::chrono::hours(1);
    if (since >= kBroadcastSpacing) {
        corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<void> {
            if (!alive.expired())
                co_await fetchStateNow();
        });
        return;
    }
    if (m_pendingStateFetch)
        return;
    m_pendingStateFetch = true;
    m_trailingFetchWork = after(kBroadcastSpacing - since, [this] {
        // Cleared before the fetch starts, so a broadcast that arrives while it runs can ask for
        // another.
        m_pendingStateFetch = false;
        corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive)]() -> QCoro::Task<void> {
            if (!alive.expired())
                co_await fetchStateNow();
        });
    });
}

// Looks for a cloud session that gets no answers, then renews the sign-in and restarts the stream.
// For a LAN session or none it only sets its timer again, so it is already running when a cloud
// session begins.
void SessionStore::watchdogTick()
{
    const std::uint64_t generation = m_generation;
    if (!isCurrent(generation) || !m_endpoint || !m_endpoint->isCloud()) {
        m_watchdogWork = after(kWatchdogInterval, [this] { watchdogTick(); });
        return;
    }
    const std::chrono::nanoseconds now = m_clock.now();
    // Measured on m_lastUpdateAt, which moves with each applied answer. A cloud that answers with
    // an unchanged state is therefore not stalled, though isStale may say it is.
    const bool stalled = !m_lastUpdateAt || now - *m_lastUpdateAt > kStaleCloudAge;
    if (!stalled) {
        setNeedsReauth(false);
        m_staleStrikes = 0;
        m_watchdogWork = after(kWatchdogInterval, [this] { watchdogTick(); });
        return;
    }
    ++m_staleStrikes;
    // The first stall is only retried. From the second in a row the user is asked to sign in, and
    // the cached configuration is dropped before resumeStream below, so that setUpRealtime fetches
    // a new one.
    if (m_staleStrikes >= 2) {
        setNeedsReauth(true);
        clearRealtimeConfigCache();
    }
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), generation]() -> QCoro::Task<void> {
        // The handler is optional. It is awaited before the resume so that the restarted requests
        // can use whatever sign-in it obtained.
        if (CloudAuth::onUnauthorized())
            co_await CloudAuth::onUnauthorized()();
        if (alive.expired() || !isCurrent(generation))
            co_return;
        resumeStream();
        // A resume that ran restarted the watchdog; one that was held back
        // by its spacing leaves this run to look again after the extra wait.
        if (isCurrent(generation) && !m_watchdogWork.isPending())
            m_watchdogWork = after(kWatchdogInterval * 2, [this] { watchdogTick(); });
    });
}

// Restarts the stream and, for a cloud session, the realtime channel. The log window opens even
// when the spacing then holds the restart back.
void SessionStore::resumeStream()
{
    const std::chrono::nanoseconds now = m_clock.now();
    m_resumeLogUntil = now + kResumeWindow;
    if (m_lastResumeAt && now - *m_lastResumeAt < kResumeSpacing)
        return;
    if (!m_api || !m_endpoint)
        return;
    // Set only once the restart really goes ahead, so a call without a session does not use up the
    // spacing.
    m_lastResumeAt = now;
    m_pendingStateFetch = false;
    // Without a last fetch time neither the backoff nor the broadcast spacing delays the first
    // request after the resume.
    m_lastStateFetchAt.reset();
    startStream();
    if (m_endpoint->isCloud())
        setUpRealtime();
    else
        m_hub->kick();
    TelemetrySink::shared().record(QStringLiteral("warning"), QStringLiteral("resume"),
                                   QStringLiteral("resumeStream cloud=%1 socket=%2")
                                       .arg(m_endpoint->isCloud() ? QStringLiteral("true") : QStringLiteral("false"),
                                            m_hub->isConnected() ? QStringLiteral("true") : QStringLiteral("false")));
}

void SessionStore::setUpRealtime()
{
    if (!m_endpoint || !m_endpoint->isCloud()) {
        m_hub->disconnect();
        return;
    }
    // This may run many times for one session, on each resume, so the old subscription goes first;
    // otherwise a broadcast could be handled more than once.
    m_hub->unsubscribe(this);
    std::weak_ptr<bool> alive = m_alive;
    m_hub->subscribe(QStringLiteral("state"), this, [this, alive](const QJsonValue&) {
        // Broadcasts may arrive on another thread; the fetch is asked for on the main one.
        corvallet::runOnMain(this, [this, alive] {
            if (!alive.expired())
                requestStateFetch();
        });
    });
    // Upper case makes "ab12" and "AB12" share one cache entry.
    const QString code = m_endpoint->asCloud()->code.toUpper();
    {
        SessionRealtimeCache& cache = sessionRealtimeCache();
        QMutexLocker lock(&cache.mutex);
        if (auto it = cache.configs.constFind(code); it != cache.configs.constEnd()) {
            const RealtimeHub::Config config = *it;
            // The lock is released before connect, so the hub does not run while the process-wide
            // mutex is held.
            lock.unlock();
            m_hub->connect(config);
            logResume(QStringLiteral("realtime config cached \u2014 socket reconnecting"));
            return;
        }
    }
    corvallet::spawnOnMain([this, alive, endpoint = *m_endpoint, code, generation = m_generation]() -> QCoro::Task<void> {
        if (!alive.expired())
            co_await fetchRealtimeConfig(endpoint, code, generation);
    });
}

// Fetches the channel settings and caches them. On failure it only logs: the poll goes on without
// the socket, and the next setUpRealtime tries again.
QCoro::Task<void> SessionStore::fetchRealtimeConfig(ServerEndpoint endpoint, QString code, std::uint64_t generation)
{
    std::weak_ptr<bool> alive = m_alive;
    const std::optional<QUrl> base = m_options.baseURL(endpoint);
    if (!base)
        co_return;
    QUrl url = CrewHTTP::join(*base, QStringLiteral("realtime"));
    const CloudResult result = co_await CrewHTTP::get(std::move(url), CloudNotesClient::headers(), CloudNotesClient::kStateTimeoutMs);
    if (alive.expired())
        co_return;
    std::optional<RealtimeHub::Config> config;
    if (result.hasAnswer() && result.answer().statusCode == 200) {
        // A body that is not JSON gives an empty object, so all three values fail the string test
        // and it ends like a failed fetch.
        const QJsonObject object = QJsonDocument::fromJson(result.answer().body).object();
        const QJsonValue url = object.value(QLatin1String("url"));
        const QJsonValue key = object.value(QLatin1String("anonKey"));
        const QJsonValue topic = object.value(QLatin1String("topic"));
        if (url.isString() && key.isString() && topic.isString())
            config = RealtimeHub::Config{url.toString(), key.toString(), topic.toString()};
    }
    if (!config) {
        logResume(QStringLiteral("realtime config fetch failed/timed out"));
        co_return;
    }
    {
        SessionRealtimeCache& cache = sessionRealtimeCache();
        QMutexLocker lock(&cache.mutex);
        cache.configs.insert(code, *config);
    }
    // A configuration that arrives after the show changed is kept for later
    // but does not open this store's channel.
    if (!isCurrent(generation))
        co_return;
    m_hub->connect(*config);
    logResume(QStringLiteral("realtime config ok \u2014 socket reconnecting"));
}

// --- Freshness and wake ---------------------------------------------------

std::optional<std::chrono::nanoseconds> SessionStore::freshestUpdateAt() const
{
    // The time the host's stamp last changed is preferred. The time of the last answer serves only
    // for a session in which no usable stamp has been seen.
    return m_freshUpdateAt ? m_freshUpdateAt : m_lastUpdateAt;
}

// Tells whether a connected session shows old data. A session that is not connected, is within the
// wake grace or has had no update yet is not called stale, so callers that care about a lost link
// must test the status too.
bool SessionStore::isStale(std::chrono::nanoseconds now) const
{
    if (m_status != ConnectionStatus::connected)
        return false;
    if (m_graceUntil && now < *m_graceUntil)
        return false;
    const auto freshest = freshestUpdateAt();
    if (!freshest)
        return false;
    // The limit is exclusive: at exactly 12 s the state still counts as current, and a demo show
    // gets 75 s.
    const auto limit = m_state.isDemo ? 75s : 12s;
    return now - *freshest > limit;
}

// The message from the mesh stands in only while the server's state is stale. Once fresh state
// arrives the server's own message shows again, even if it is empty.
SessionStore::OperatorMessage SessionStore::displayedOperatorMessage(std::chrono::nanoseconds now) const
{
    if (isStale(now) && m_meshMessageAt)
        return m_meshMessage;
    return {m_state.operatorMessage, m_state.operatorMessageColor, m_state.operatorMessageFlashes};
}

void SessionStore::applyMeshStageMessage(const QVariantMap& message)
{
    // Only a real boolean true is accepted. Text such as "true" or a missing value leaves the last
    // mesh message as it is.
    const QVariant current = message.value(QStringLiteral("current"));
    if (current.typeId() != QMetaType::Bool || !current.toBool())
        return;
    const QVariant text = message.value(QStringLiteral("text"));
    const QVariant color = message.value(QStringLiteral("color"));
    const QVariant flashes = message.value(QStringLiteral("flashes"));
    // A field of the wrong type becomes empty or false rather than being converted. Empty text is
    // stored as well, so a mesh message can blank the one before.
    m_meshMessage.text = text.typeId() == QMetaType::QString ? text.toString() : QString();
    m_meshMessage.color = color.typeId() == QMetaType::QString ? color.toString() : QString();
    m_meshMessage.flashes = flashes.typeId() == QMetaType::Bool && flashes.toBool();
    m_meshMessageAt = m_clock.now();
}

// Forgets failures from before the sleep, opens the grace and then tries for a state at once
// instead of waiting for the poll or the stream.
void SessionStore::noteWake()
{
    const std::chrono::nanoseconds now = m_clock.now();
    m_resumeLogUntil = now + kResumeWindow;
    m_graceUntil = now + kWakeGrace;
    m_stateFailureStreak = 0;
    m_networkFailureStreak = 0;
    setCloudUnreachable(false);
    if (!m_endpoint)
        return;
    // A second wake raises the number, and the loop of the first ends at its next check, so only
    // the newest keeps trying.
    const std::uint64_t wake = ++m_wakeGeneration;
    corvallet::spawnOnMain([this, alive = std::weak_ptr<bool>(m_alive), endpoint = *m_endpoint, wake,
                            generation = m_generation]() -> QCoro::Task<void> {
        // Up to four tries with half a second between them. It stops at the first applied state,
        // or when the store, the session or the wake is no longer the same.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (alive.expired() || wake != m_wakeGeneration || generation != m_generation)
                co_return;
            const bool applied = co_await wakeFetch(endpoint, generation);
            if (applied || alive.expired() || wake != m_wakeGeneration || generation != m_generation)
                co_return;
            const bool cancelled = co_await corvallet::sleepFor(corvallet::CancelToken(), 500);
            (void)cancelled;
        }
    });
}

// Sends its own request with a 4 s limit instead of going through m_api, and touches no failure
// streak. False means no state was applied, and noteWake then decides whether to try again.
QCoro::Task<bool> SessionStore::wakeFetch(ServerEndpoint endpoint, std::uint64_t generation)
{
    std::weak_ptr<bool> alive = m_alive;
    const std::optional<QUrl> base = m_options.baseURL(endpoint);
    if (!base)
        co_return false;
    CrewHTTP::Headers headers;
    QUrl url;
    if (endpoint.isCloud()) {
        url = CrewHTTP::join(*base, QStringLiteral("state"));
        headers = CloudNotesClient::headers();
    } else {
        url = CrewHTTP::join(*base, QStringLiteral("api/state"));
        // The header is left out when there is no PIN or an empty one, so an open host is asked
        // without it.
        if (const auto pin = endpoint.asLan()->pin; pin && !pin->isEmpty())
            headers.append({QByteArrayLiteral("X-PIN"), pin->toUtf8()});
    }
    const CloudResult result = co_await CrewHTTP::get(std::move(url), std::move(headers), 4'000);
    // Dropped when the store left this show (or joined another) meanwhile.
    if (alive.expired() || generation != m_generation || !m_endpoint || !(*m_endpoint == endpoint))
        co_return false;
    if (!result.hasAnswer() || result.answer().statusCode != 200)
        co_return false;
    const corvallet::Expected<ServerState> state = CloudNotesClient::decodeState(result.answer().body);
    if (!state)
        co_return false;
    applyState(*state, std::nullopt);
    co_return true;
}

}  // namespace CorvalletKit
