#pragma once

#include "cloudnotes/IncomingNoteToast.h"
#include "cloudnotes/NotesCloudRequestFrame.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace CorvalletKit {
class CloudGate;
class RealtimeHub;
}

namespace corvallet {

class AppState;
class CueManager;
class NotesCloudPayload;
class NotesCloudPushLoop;
class NotesCloudTick;
class NotesCloudTokenStore;
class ProjectManager;
class Scheduler;
class SecretStore;
class Subscriptions;
class UserDefaults;

// Connects the show this computer records to the cloud notes service, one
// show code at a time: it follows the project's cloud switches and code, keeps
// the show's push token, pushes the show state, takes crew notes back into the
// take and publishes the connection state the interface shows. It owns its
// request frame, tick, payload builder, push loop and token store and forwards
// to them. One instance, built by AppManagers; all state on the main thread,
// every network wait asynchronous.
class NotesCloudClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<corvallet::IncomingNoteToast> incomingNoteToasts READ incomingNoteToasts NOTIFY incomingNoteToastsChanged)

public:
    using IncomingNoteToast = corvallet::IncomingNoteToast;
    enum class HostMode { active, standby };

    // A note the sync-back found new in the cloud, as far as its toast needs.
    struct ArrivedNote {
        QUuid id;
        std::optional<QString> author;
        std::optional<QString> role;
        NoteCategory category = NoteCategory::general;
        double videoTimestamp = 0;
        QString text;
        // When it was written, seconds since 1970.
        double wallClockEpoch = 0;
        bool isMarker = false;
    };

    struct Options {
        UserDefaults* defaults = nullptr;
        // Push tokens live here; none: the application's store.
        SecretStore* secrets = nullptr;
        // The tick, debounce and time spans; none: the main thread's.
        Scheduler* scheduler = nullptr;
        // None: the process-wide gate.
        CorvalletKit::CloudGate* gate = nullptr;
        // None: the cloud address setting.
        std::function<QUrl()> baseURL;
        int sessionRequestTimeoutMs = NotesCloudRequestFrame::kSessionRequestTimeoutMs;
        int sessionResourceTimeoutMs = NotesCloudRequestFrame::kSessionResourceTimeoutMs;
    };

    // The newest toasts kept; older ones leave from the front.
    static constexpr int kMaxIncomingNoteToasts = 6;
    static constexpr const char* kAuthorNameKey = "notes.authorName";
    static constexpr const char* kWriterIdKey = "corvallet.cloud.writerId";

    explicit NotesCloudClient(UserDefaults& defaults, QObject* parent = nullptr);
    explicit NotesCloudClient(Options options, QObject* parent = nullptr);
    ~NotesCloudClient() override;

    // The links to the managers the client reads (held weakly).
    void configure(AppState* appState, CueManager* cueManager);
    // The whole configuration, once the main window is shown: the links, the
    // gate's log hook, the 0.4 s tick and the subscriptions that trigger pushes.
    void configure(AppState* appState, CueManager* cueManager, ProjectManager* projectManager);

    // The signed-in account's user name and e-mail (each none when missing);
    // installed by the account's wiring.
    std::function<std::pair<std::optional<QString>, std::optional<QString>>()> accountNames;
    // The signed-in account's access token, read afresh on every use.
    std::function<std::optional<QString>()> accountToken;

    // Hooks of the show state payload (installed by the wiring).
    void setMediaCueFallbackProvider(std::function<std::optional<QString>()> provider);
    void setShowStateProvider(std::function<QVariantMap()> provider);
    void setPinProviders(std::function<QString()> stagePin, std::function<QString()> lanPin);
    std::function<int()> meshPeerCountProvider;

    // ---- Switches and show ----
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    bool cloudSnapshotsEnabled() const { return m_cloudSnapshotsEnabled; }
    void setCloudSnapshotsEnabled(bool enabled);
    const std::optional<QString>& sessionCode() const { return m_sessionCode; }
    void setSessionCode(const std::optional<QString>& code);
    // Makes `code` the active show: its token, realtime channel and an
    // immediate sync. An empty, absent or unusable code leaves the client
    // idle (nothing is sent for a code that could leave its path).
    void activateSessionCode(const std::optional<QString>& code);
    // Stops the debounced push and the pending payload.
    void leave();
    HostMode hostMode() const { return m_hostMode; }
    void setHostMode(HostMode mode) { m_hostMode = mode; }

    // ---- Hosting ----
    // The operator made this computer the show's backup host (not stored).
    bool isBackupHost() const { return m_isBackupHost; }
    void setBackupHost(bool backup);
    // Having stood by, this computer took over from another host.
    bool hostTookOver() const { return m_hostTookOver; }
    // The service refused a push because another computer hosts the show.
    bool hostConflict() const { return m_hostConflict; }
    bool hostMonitorActive() const { return m_hostMonitorActive; }
    // Standby while the backup switch is on (enabled, with a code), else active.
    void applyHostRole();
    // The push loop's "host-conflict": stand by and watch the host.
    void enterHostConflict();
    // Obtains the push token when missing, then checks at the next tick.
    void startHostMonitor();
    // One host check (the tick starts it every 5 s while monitoring).
    QCoro::Task<void> checkHost();
    // Timecode locked, or a lighting cue less than 60 s ago.
    bool hasLiveShowData() const;
    QString writerId();
    const QList<QVariantMap>& liveCuepoints() const { return m_liveCuepoints; }
    void setLiveCuepoints(QList<QVariantMap> cuepoints) { m_liveCuepoints = std::move(cuepoints); }
    static QString newShowCode();

    // ---- Connection state (the request frame's) ----
    bool isOnline() const;
    bool edgeBlocked() const;
    QString statusMessage() const;
    std::optional<QDateTime> lastActivityAt() const;
    std::optional<QString> pushToken() const { return m_pushToken; }
    std::optional<QString> bearerToken(const QString& code) const;
    const QSet<QUuid>& syncedNoteIDs() const;

    // ---- Requests ----
    // Registers the show's live-notes session: none on success, else the
    // failure text. Keeps the push token in memory and in the secret store.
    QCoro::Task<std::optional<QString>> createSession(QString code, QString showName);
    // The show logo as PNG (converted off the main thread), at most
    // 4,000,000 bytes; sent with the push token, else the account's. The
    // outcome is not examined.
    QCoro::Task<void> uploadLogo(QString code, QByteArray image);
    QCoro::Task<void> clearLogo(QString code);
    static constexpr qsizetype kMaxLogoBytes = 4000000;
    // The picture re-encoded as PNG; the bytes unchanged when that fails.
    static QByteArray logoAsPNG(QByteArray image);
    // One fetch of the show's notes, merged into the take (sync-back).
    QCoro::Task<void> pollSync();
    // Merges a sync answer's notes into the take; public for the fetch paths.
    void mergeSyncAnswer(const QString& code, const QJsonObject& answer);
    void startRealtime(const QString& code);
    // The crew chat's actions sent through the cloud (ack, pin, react, read).
    void postChatAction(const QString& action, const QJsonObject& body);
    // Tells the service this computer went offline; blocks at most 2 s.
    void pushOfflineOnQuit();

    // ---- Presence ----
    struct RecentlyLeft {
        QString name;
        QDateTime until;
        bool operator==(const RecentlyLeft&) const = default;
    };
    static constexpr double kPresenceInterval = 10;
    const QStringList& cloudPresenceNames() const { return m_cloudPresenceNames; }
    const QList<RecentlyLeft>& cloudRecentlyLeft() const { return m_cloudRecentlyLeft; }
    // Tells the service this computer is present (or leaving) and takes the
    // lists of who else is; only while a push token and a code are held.
    QCoro::Task<void> sendPresence(bool leaving);
    void applyPresence(const QStringList& names, const QList<RecentlyLeft>& recent);
    // "<name> · Corvallet", or "Corvallet (computer)" without an account name.
    QString presenceDisplayName() const;

    // ---- Polls ----
    bool syncPollActive() const { return m_syncPollActive; }
    bool playbackPollActive() const { return m_playbackPollActive; }
    void setPlaybackPolling(bool playbackWithoutRecording);

    // ---- Incoming note toasts ----
    const QList<IncomingNoteToast>& incomingNoteToasts() const { return m_incomingNoteToasts; }
    // Appends the toast unless its note was toasted before during this run;
    // keeps the newest six. True when it was appended.
    bool enqueueIncomingNoteToast(const IncomingNoteToast& toast);
    // Drops the waiting toasts (a mode change does); a note toasted once is
    // still never toasted again.
    void clearIncomingNoteToasts();
    // Whether a note that arrived should be toasted: never a marker or a note
    // written on this computer, nor one whose author is one of this
    // operator's names (compared trimmed and in lower case).
    bool shouldToastIncomingNote(const QUuid& noteID, bool isMarker, const QString& author) const;
    // The sync-back's offer for a newly arrived note: toasted only in live
    // mode, for a note written less than 120 s before or after `now`, when
    // shouldToastIncomingNote agrees. True when a toast was queued.
    bool offerIncomingNoteToast(const ArrivedNote& note, const QDateTime& now);

    // ---- Recording ----
    std::optional<double> recordingStartedAtEpoch() const { return m_recordingStartedAtEpoch; }
    // The start of the last take (seconds since 1970); kept after it stops.
    std::optional<double> lastRecordingStartedAtEpoch() const { return m_lastRecordingStartedAtEpoch; }
    void recordingStarted(const QDateTime& start);
    void recordingStopped();

    // ---- Parts it owns ----
    CorvalletKit::RealtimeHub& realtimeHub() const { return *m_realtimeHub; }
    NotesCloudRequestFrame& requestFrame() const { return *m_frame; }
    NotesCloudTick& tick() const { return *m_tick; }
    NotesCloudPushLoop& pushLoop() const { return *m_pushLoop; }
    NotesCloudTokenStore& tokenStore() const { return *m_tokens; }
    QJsonObject buildStatePayload() const;

signals:
    void incomingNoteToastsChanged();
    void enabledChanged();
    void sessionCodeChanged();
    void isOnlineChanged();
    void edgeBlockedChanged();
    void statusMessageChanged();
    // A sync-back took notes into the take.
    void notesSynced(int added);
    void presenceChanged();
    void hostStateChanged();

private slots:
    // Every change announcement of the application state or the cue manager.
    void onObservedChange();

private:
    // The client exists and is not being destroyed.
    static bool isAlive(const QPointer<NotesCloudClient>& client);
    void setUpTick();
    void subscribeToChanges(QObject* source);
    void report(const QString& kind, const QString& category, const QString& text, bool writeLog) const;
    void takeOverHosting(bool hostIsThisComputer);
    double wallNowEpoch() const;

    std::unique_ptr<QNetworkAccessManager> m_nam;
    Options m_options;
    UserDefaults& m_defaults;
    Scheduler& m_scheduler;
    QPointer<AppState> m_appState;
    QPointer<CueManager> m_cueManager;
    QPointer<ProjectManager> m_projectManager;
    std::unique_ptr<NotesCloudTokenStore> m_tokens;
    std::unique_ptr<NotesCloudRequestFrame> m_frame;
    std::unique_ptr<NotesCloudPayload> m_payload;
    std::unique_ptr<NotesCloudPushLoop> m_pushLoop;
    std::unique_ptr<NotesCloudTick> m_tick;
    std::unique_ptr<Subscriptions> m_subscriptions;
    QList<IncomingNoteToast> m_incomingNoteToasts;
    QSet<QUuid> m_toastedNoteIDs;
    std::optional<double> m_recordingStartedAtEpoch;
    std::optional<double> m_lastRecordingStartedAtEpoch;
    std::unique_ptr<CorvalletKit::RealtimeHub> m_realtimeHub;

    bool m_enabled = false;
    bool m_cloudSnapshotsEnabled = true;
    std::optional<QString> m_sessionCode;
    std::optional<QString> m_pushToken;
    HostMode m_hostMode = HostMode::active;
    QString m_writerId;
    QList<QVariantMap> m_liveCuepoints;
    bool m_syncPollActive = false;
    bool m_draftPollActive = false;
    bool m_playbackPollActive = false;
    bool m_memberPollActive = false;
    bool m_hostMonitorActive = false;
    bool m_isBackupHost = false;
    bool m_hostTookOver = false;
    bool m_hostConflict = false;
    double m_lastRealtimeAttempt = -1e300;
    QString m_lastLightingCueText;
    bool m_closing = false;
    QStringList m_cloudPresenceNames;
    QList<RecentlyLeft> m_cloudRecentlyLeft;
};

}  // namespace corvallet
