#pragma once

#include "shared-client/RealtimeHub.h"
#include "shared-client/ServerEndpoint.h"
#include "shared-client/ServerState.h"
#include "shared-client/misc/TimecodeTicker.h"
#include "shared-client/notes/NoteQueue.h"
#include "shared-client/notes/NotesAPI.h"

#include <foundation/Clock.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {
class SecretStore;
class SerialQueue;
class UserDefaults;
}

namespace CorvalletKit {

class SSEClient;
class SnapshotCache;

enum class ConnectionStatus { disconnected, connecting, connected };

// The path that carries a session, best first.
enum class ActiveTransport { direct = 0, mesh = 1, cloud = 2, none = 3 };
QString activeTransportLabel(ActiveTransport transport);

// What one LAN search found: hosts with an address (and the show code they
// advertise, when they do), or why browsing could not run.
struct RoamSearch {
    struct Candidate {
        QString name;
        QString host;
        qint64 port = 0;
        std::optional<QString> advertisedCode;
    };
    bool blocked = false;
    std::optional<QString> browseError;
    QList<Candidate> candidates;
    // Found but without an address.
    QStringList unresolved;
};

// One look at a LAN host: it serves this state, cannot be reached (a reason to
// show after host and port), answers without a usable state (the HTTP status;
// 200 for an undecodable body, 0 when not HTTP), or wants a (right) PIN.
struct ProbeOutcome {
    enum class Kind { ok, unreachable, badResponse, unauthorized };
    Kind kind = Kind::unreachable;
    ServerState state;
    QString reason;
    int status = 0;
};
QString connectionStatusText(ConnectionStatus status);
std::optional<ConnectionStatus> connectionStatusFrom(const QString& text);

// The one object through which a crew window takes part in a show hosted
// elsewhere: the operator's computer on the local network (its live notes
// server) or the cloud service. It keeps the join endpoint, the host's latest
// state document and the connection status, follows the host over the LAN
// event stream or the cloud poll (with the realtime channel asking for fetches),
// sends the crew's notes through its queue and announces the crew member.
//
// Main thread. Timers run on the given scheduler (its clock is the monotonic
// clock of every span); wall-clock stamps of the host are compared with
// `wallEpoch`. Every answer that arrives after a disconnect or a change of
// endpoint is dropped (each connect starts a new generation).
class SessionStore : public QObject {
    Q_OBJECT

public:
    struct Options {
        corvallet::UserDefaults* defaults = nullptr;        // none: the standard defaults
        corvallet::SecretStore* secrets = nullptr;          // none: the shared secret store
        corvallet::Scheduler* scheduler = nullptr;          // none: the main thread's
        QString queueFile;                                  // empty: the standard queue file
        std::function<double()> wallEpoch;                  // none: the system time
        // Builds the transport for an endpoint (tests point the cloud at a fake).
        std::function<std::shared_ptr<NotesAPI>(const ServerEndpoint&)> makeAPI;
        SnapshotCache* snapshots = nullptr;                 // none: the shared cache
        // Watch this computer's network interfaces (tests that count requests turn it off).
        bool watchNetworkPath = true;
        // One second of the event stream's reconnect back-off (tests shorten it).
        std::chrono::milliseconds streamBackoffUnit{1000};
        // One LAN search (4 s of browsing and the resolution of what it
        // found); none: Avahi through BonjourBrowser.
        std::function<QCoro::Task<RoamSearch>()> searchLAN;
        // The cloud address the realtime configuration is fetched from.
        std::function<std::optional<QUrl>(const ServerEndpoint&)> baseURL;
    };

    // Settings keys (per-user defaults; PINs and passwords in the secret store).
    static QString authorNameKey() { return QStringLiteral("author.name"); }
    static QString authorRoleKey() { return QStringLiteral("author.role"); }
    static QString endpointKey() { return QStringLiteral("connection.endpoint"); }
    static QString lastPinKey() { return QStringLiteral("lan.pin.last"); }

    static constexpr std::chrono::seconds kPresenceInterval{10};
    static constexpr std::chrono::seconds kLatencyProbeInterval{15};
    static constexpr std::chrono::seconds kWatchdogInterval{15};
    static constexpr std::chrono::seconds kStaleCloudAge{30};
    static constexpr std::chrono::milliseconds kBroadcastSpacing{700};

    explicit SessionStore(Options options, QObject* parent = nullptr);
    ~SessionStore() override;

    // Observable fields.
    const std::optional<ServerEndpoint>& endpoint() const { return m_endpoint; }
    const ServerState& state() const { return m_state; }
    const TimecodeTicker& ticker() const { return m_ticker; }
    ConnectionStatus status() const { return m_status; }
    int pendingNoteCount() const { return m_pendingNoteCount; }
    // Of those, the notes the host holds in memory, not yet saved: they wait
    // to be sent again.
    int heldNoteCount() const { return m_heldNoteCount; }
    // Of those, the notes the host kept as another station relayed them
    // (over the mesh): they wait for this station's own send all the same.
    int keptByRelayNoteCount() const;
    std::optional<std::chrono::nanoseconds> lastUpdateAt() const { return m_lastUpdateAt; }
    std::optional<std::chrono::nanoseconds> freshUpdateAt() const { return m_freshUpdateAt; }
    std::optional<double> latencySeconds() const { return m_latencySeconds; }
    std::optional<double> cueLatencySeconds() const { return m_cueLatencySeconds; }
    bool cloudUnreachable() const { return m_cloudUnreachable; }
    int stateFailureStreak() const { return m_stateFailureStreak; }
    int networkFailureStreak() const { return m_networkFailureStreak; }
    bool needsReauth() const { return m_needsReauth; }
    bool suppressAutoJump() const { return m_suppressAutoJump; }
    const std::shared_ptr<NotesAPI>& api() const { return m_api; }
    NoteQueue& queue() { return *m_queue; }
    RealtimeHub& realtimeHub() { return *m_hub; }

    // Member rights in a cloud show and the show's logo. Answers that arrive
    // after a disconnect or a change of show are dropped.
    const QString& memberRole() const { return m_memberRole; }
    const QHash<QString, bool>& memberRights() const { return m_memberRights; }
    bool rightsLoaded() const { return m_rightsLoaded; }
    const std::optional<QByteArray>& showLogo() const { return m_showLogo; }
    bool canUseRight(const QString& right) const;
    void applyMember(const QJsonObject& member);

    // Crew identity (read from the defaults each time).
    QString authorName() const;
    void setAuthorName(const QString& name);
    QString authorRole() const;
    void setAuthorRole(const QString& role);

    // Rejoins the endpoint saved by the last connect, with its secret from the
    // secret store; nothing when already joined or nothing readable is saved.
    void savedEndpoint();
    void connect(const ServerEndpoint& endpoint);
    void disconnect(bool forget, bool suppressAutoJump = false);

    // Freshness.
    std::optional<std::chrono::nanoseconds> freshestUpdateAt() const;
    bool isStale(std::chrono::nanoseconds now) const;
    bool isStale() const { return isStale(m_clock.now()); }
    struct OperatorMessage {
        QString text;
        QString color;
        bool flashes = false;
        bool operator==(const OperatorMessage&) const = default;
    };
    OperatorMessage displayedOperatorMessage(std::chrono::nanoseconds now) const;
    void applyMeshStageMessage(const QVariantMap& message);
    // After the station wakes: a grace period, the banner off, a fast fetch.
    void noteWake();

    // Cloud: a fetch soon, at most one at once and one trailing per 0.7 s.
    void requestStateFetch();
    // One fetch with all its effects; never fails.
    QCoro::Task<void> fetchStateNow();
    // Tears the stream down and builds it again (at most every 5 s).
    void resumeStream();
    // The network's usable interfaces changed: a cloud session gets ten
    // seconds of grace, a fresh realtime socket and a fetch at once. The
    // store's own monitor (started on the first connect) calls it.
    void handlePathUpdate(const QStringList& interfaces, bool satisfied);

    static void clearRealtimeConfigCache();

    // A built-in running demonstration show without a host: a second act with
    // cue fires, three crew present, three notes and a stage message; the
    // record time and timecode sample move on every 5 s.
    void startDemo();

    // Note capture. The notes of the current recording (one second of slack
    // before its start); a draft announced to the host; its cancel; a note
    // submitted through the queue and, while it waits, handed to the peer mesh.
    QList<RemoteNote> recordingNotes() const { return recordingNotesOf(m_state); }
    static QList<RemoteNote> recordingNotesOf(const ServerState& state);
    QCoro::Task<std::optional<NoteDraft>> requestDraft();
    QCoro::Task<void> cancelDraft(QString draftId);
    QCoro::Task<void> submitNote(QString text, QString category, QStringList extraCategories,
                                 std::optional<QString> draftId, std::optional<double> ageSeconds);
    // A note another station relayed to this one over the mesh: queued now
    // and sent on the next turn, as this station's own are (not handed back
    // to the mesh); the notes relayed in one turn or during a flush share one
    // flush. When it stops, that is logged once and the notes relayed after
    // it wait for this station's next flush.
    void relayNote(const NoteSubmission& note, const QString& relayedFor = QString());
    // The station this one handed its note `clientId` to over the mesh did
    // not take it (no room there): while it still waits here, not held by
    // the host, it is handed to the mesh again, kRelayRetryFirst after,
    // then twice as long each time a try is refused again, at most
    // kRelayRetryLongest apart.
    void relayRefused(const QString& clientId);
    static constexpr std::chrono::seconds kRelayRetryFirst{5};
    static constexpr std::chrono::seconds kRelayRetryLongest{60};

    // Asks a LAN host once (3 s) for its state; the PIN only in "X-PIN".
    QCoro::Task<ProbeOutcome> probeLANState(QString host, qint64 port, std::optional<QString> pin);
    // The show's LAN PIN from the signed-in member's record in the cloud (none
    // without a token, on any failure, or when the record has none); stored
    // as the last LAN PIN.
    QCoro::Task<std::optional<QString>> fetchLanPinFromCloud(QString showCode);
    // Remembers which cloud show the endpoint's host belongs to.
    void rememberCloudCode(const QString& code, const ServerEndpoint& endpoint);
    // The remembered code, when it belongs to this endpoint.
    std::optional<QString> lastCloudCode(const ServerEndpoint& endpoint) const;

    // Transport choice and its words. The mesh's connected-peer count comes
    // from a process-wide slot the application fills when it runs the mesh.
    static std::function<int()>& meshPeerCount();
    ActiveTransport activeTransport() const;
    QString transportDescription() const;
    // The show code to fall back to the cloud with: the cloud endpoint's, the
    // LAN host's reported one, or the one remembered for this very host.
    std::optional<QString> lastCloudCode() const;
    std::optional<ServerEndpoint> cloudFallbackEndpoint() const;
    const QString& roamStatus() const { return m_roamStatus; }
    // While the LAN host takes no PIN from this station (its guard spent by
    // strangers guessing at it): what the crew is told, with the time it
    // lets the station in at the earliest; empty otherwise. The station asks
    // again by itself then.
    const QString& hostRefusal() const { return m_hostRefusal; }
    // Whether a stored or cloud PIN may go to this host for show `code`: it
    // advertises that code, or it is the host the code or the PIN was last
    // used with. Any other advertiser that asks for a PIN gets none.
    bool mayReceivePin(const RoamSearch::Candidate& candidate, const QString& code) const;
    // The cloud poll sleeps until its next tick (no fetch of its own in flight).
    bool isPollWaiting() const { return m_pollWork.isPending(); }
    // Diagnostic lines recorded as telemetry only within 90 s of a wake or resume.
    QStringList resumeLog() const { return m_resumeLog; }

signals:
    void endpointChanged();
    void stateChanged();
    void tickerChanged();
    void statusChanged(CorvalletKit::ConnectionStatus status);
    void pendingNoteCountChanged(int count);
    void heldNoteCountChanged(int count);
    void keptByRelayNoteCountChanged(int count);
    void latencyChanged();
    void memberChanged();
    void showLogoChanged();
    void cloudUnreachableChanged(bool on);
    void needsReauthChanged(bool on);
    void hostRefusalChanged();

private:
    void setState(const ServerState& state);
    void setStatus(ConnectionStatus status);
    void setCloudUnreachable(bool on);
    void setNeedsReauth(bool on);
    void applyState(const ServerState& state, std::optional<std::chrono::nanoseconds> sentAt);
    void recordLatencySample(std::chrono::nanoseconds sentAt);
    void mergeStamp(const ServerState& state);
    void logResume(const QString& line);
    QCoro::Task<void> flushPendingNotes();

    void startStream();
    void stopStream();
    void startLanStream();
    void lanFetchThenFollow();
    void cloudPollTick();
    void watchdogTick();
    void presenceTick();
    void latencyProbeTick();
    void setUpRealtime();
    QCoro::Task<void> fetchRealtimeConfig(ServerEndpoint endpoint, QString code, std::uint64_t generation);
    // True when it applied a state.
    void startRoam();
    void startPathMonitor();
    void roamPass();
    QCoro::Task<void> lanSearch(QString code, std::uint64_t generation);
    void fetchMember();
    void fetchShowLogo();
    QCoro::Task<bool> wakeFetch(ServerEndpoint endpoint, std::uint64_t generation);

    // The secret store may block (a keychain over D-Bus): secrets are read
    // and written in order on the queue "corvallet.crew.secrets".
    void writeSecret(const QString& key, std::optional<QString> value);
    QCoro::Task<std::optional<QString>> readSecret(QString key);
    QCoro::Task<void> rejoinSaved(ServerEndpoint endpoint);

    bool isCurrent(std::uint64_t generation) const { return generation == m_generation && m_api; }
    double wallNow() const;
    // A LAN read failed: when the host's guard took no try, says so and asks
    // again when it said.
    void noteLanRefusal(const corvallet::Error& error, std::uint64_t generation);
    void setHostRefusal(const QString& text);
    corvallet::DelayedWork after(std::chrono::nanoseconds delay, std::function<void()> work);

    Options m_options;
    corvallet::UserDefaults& m_defaults;
    corvallet::SecretStore& m_secrets;
    corvallet::Scheduler& m_scheduler;
    const corvallet::Clock& m_clock;

    std::optional<ServerEndpoint> m_endpoint;
    ServerState m_state;
    TimecodeTicker m_ticker;
    ConnectionStatus m_status = ConnectionStatus::disconnected;
    int m_pendingNoteCount = 0;
    int m_heldNoteCount = 0;
    // A flush of notes relayed by peers is on its way; the last one stopped
    // before the end of the queue (until a flush goes through).
    bool m_relayFlushQueued = false;
    bool m_relayWaitsForHost = false;
    // This station's own notes a peer did not take to pass on, to be handed
    // to the mesh again (at most the queue's own), and when.
    QSet<QString> m_relayRefused;
    std::chrono::seconds m_relayRetryWait = kRelayRetryFirst;
    corvallet::DelayedWork m_relayRetry;
    // Hands this station's waiting note to the peer mesh.
    void handToMesh(const NoteSubmission& note);
    void retryRefusedRelays();
    std::optional<std::chrono::nanoseconds> m_lastUpdateAt;
    // When the state shown was the host's current one, on this station's
    // clock: its take time runs on from there (a stale answer, the host's
    // last state from a while ago, is older than when it came).
    std::optional<std::chrono::nanoseconds> m_stateAt;
    std::optional<std::chrono::nanoseconds> m_freshUpdateAt;
    std::optional<double> m_lastStamp;
    std::optional<std::chrono::nanoseconds> m_graceUntil;
    std::optional<double> m_latencySeconds;
    std::optional<double> m_cueLatencySeconds;
    QString m_lastSeenLightingCue;
    OperatorMessage m_meshMessage;
    std::optional<std::chrono::nanoseconds> m_meshMessageAt;
    std::shared_ptr<NotesAPI> m_api;
    QString m_roamStatus = QStringLiteral("Not started");
    QString m_hostRefusal;
    QString m_memberRole;
    QHash<QString, bool> m_memberRights;
    bool m_rightsLoaded = false;
    std::optional<QByteArray> m_showLogo;
    std::unique_ptr<NoteQueue> m_queue;
    std::unique_ptr<RealtimeHub> m_hub;
    QPointer<SSEClient> m_events;
    std::optional<std::chrono::nanoseconds> m_lastStateFetchAt;
    bool m_pendingStateFetch = false;
    bool m_cloudUnreachable = false;
    int m_stateFailureStreak = 0;
    int m_networkFailureStreak = 0;
    std::optional<std::chrono::nanoseconds> m_resumeLogUntil;
    std::optional<std::chrono::nanoseconds> m_lastResumeAt;
    // Kept in the store, so the resume a stall triggers (which restarts the
    // watchdog) does not wipe the count: two stalls in a row ask for sign-in.
    int m_staleStrikes = 0;
    bool m_needsReauth = false;
    bool m_suppressAutoJump = false;
    bool m_lanFetchInFlight = false;
    int m_lanAttempts = 0;
    QStringList m_resumeLog;

    // Each connect and disconnect moves the generation; late answers of an
    // older one are dropped.
    std::uint64_t m_generation = 0;
    std::uint64_t m_wakeGeneration = 0;
    corvallet::DelayedWork m_pollWork;
    corvallet::DelayedWork m_watchdogWork;
    corvallet::DelayedWork m_presenceWork;
    corvallet::DelayedWork m_latencyWork;
    corvallet::DelayedWork m_lanRetryWork;
    corvallet::DelayedWork m_trailingFetchWork;
    corvallet::DelayedWork m_roamWork;
    corvallet::DelayedWork m_demoWork;
    std::unique_ptr<corvallet::SerialQueue> m_pathQueue;
    std::unique_ptr<corvallet::SerialQueue> m_secretQueue;
    QStringList m_pathInterfaces;
    void demoTick(double startedAt);
    bool m_roamSearching = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace CorvalletKit
