#pragma once

#include "cloudnotes/CloudNoteComment.h"
#include "cloudnotes/IncomingNoteToast.h"
#include "cloudnotes/NotesCloudDirectorPublish.h"
#include "cloudnotes/NotesCloudDirectorPull.h"
#include "cloudnotes/NotesCloudDrafts.h"
#include "cloudnotes/NotesCloudHosting.h"
#include "cloudnotes/NotesCloudMembers.h"
#include "cloudnotes/NotesCloudMessages.h"
#include "cloudnotes/NotesCloudOutstanding.h"
#include "cloudnotes/NotesCloudPlaybackNotes.h"
#include "cloudnotes/NotesCloudRequestFrame.h"
#include "cloudnotes/NotesCloudSession.h"
#include "shared-client/ChatMessage.h"
#include "model/NoteEvent.h"
#include "model/ShowBibleEntry.h"
#include "model/CueSource.h"
#include "model/TimecodeSection.h"
#include "project/ShowRunTimes.h"
#include "cloudnotes/NotesCloudNoteCodec.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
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
class NotesCloudChat;
class NotesCloudComments;
class NotesCloudPayload;
class NotesCloudStills;
class NotesCloudPushLoop;
class NotesCloudTick;
class NotesCloudTokenStore;
class ProjectManager;
class Scheduler;
class SecretStore;
class Subscriptions;
class Timer;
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
    using HostMode = NotesCloudHosting::Mode;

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
        // The TLS set-up of every request (a company's own authority, say);
        // certificate checks stay on. None: the system's.
        std::optional<QSslConfiguration> tlsConfiguration;
    };

    // The newest toasts kept; older ones leave from the front.
    static constexpr int kMaxIncomingNoteToasts = 6;
    static constexpr const char* kAuthorNameKey = "notes.authorName";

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
    void setAccountNames(NotesCloudSession::AccountNames names) { m_accountNames = std::move(names); }
    bool hasAccountNames() const { return bool(m_accountNames); }
    // The signed-in account's access token, read afresh on every use.
    void setAccountToken(std::function<std::optional<QString>()> token) { m_accountToken = std::move(token); }

    // Hooks of the show state payload (installed by the wiring).
    void setMediaCueFallbackProvider(std::function<std::optional<QString>()> provider);
    void setShowStateProvider(std::function<QVariantMap()> provider);
    void setPinProviders(std::function<QString()> stagePin, std::function<QString()> lanPin);
    // How many crew computers the chat mesh reaches (the message poll slows
    // down while it reaches any).
    void setMeshPeerCountProvider(std::function<int()> provider) { m_meshPeerCount = std::move(provider); }
    int meshPeerCount() const { return m_meshPeerCount ? m_meshPeerCount() : 0; }

    // ---- Switches and show ----
    bool enabled() const { return m_session.enabled; }
    void setEnabled(bool enabled);
    bool cloudSnapshotsEnabled() const { return m_session.cloudSnapshotsEnabled; }
    void setCloudSnapshotsEnabled(bool enabled);
    const std::optional<QString>& sessionCode() const { return m_session.sessionCode; }
    void setSessionCode(const std::optional<QString>& code);
    // Makes `code` the active show: its token, realtime channel and an
    // immediate sync. An empty, absent or unusable code leaves the client
    // idle (nothing is sent for a code that could leave its path).
    void activateSessionCode(const std::optional<QString>& code);
    // Stops the debounced push and the pending payload.
    void leave();
    HostMode hostMode() const { return m_hosting->mode(); }
    void setHostMode(HostMode mode) { m_hosting->setMode(mode); }

    // ---- Hosting ----
    // The operator made this computer the show's backup host (not stored).
    bool isBackupHost() const { return m_hosting->isBackupHost(); }
    void setBackupHost(bool backup) { m_hosting->setBackupHost(backup); }
    // Having stood by, this computer took over from another host.
    bool hostTookOver() const { return m_hosting->hostTookOver(); }
    // The service refused a push because another computer hosts the show.
    bool hostConflict() const { return m_hosting->hostConflict(); }
    bool hostMonitorActive() const { return m_hosting->monitorActive(); }
    // Standby while the backup switch is on (enabled, with a code), else active.
    void applyHostRole() { m_hosting->applyHostRole(); }
    // The push loop's "host-conflict": stand by and watch the host.
    void enterHostConflict() { m_hosting->enterHostConflict(); }
    // Obtains the push token when missing, then checks at the next tick.
    void startHostMonitor() { m_hosting->startHostMonitor(); }
    // One host check (the tick starts it every 5 s while monitoring).
    QCoro::Task<void> checkHost() { return m_hosting->checkHost(); }
    // Timecode locked, or a lighting cue less than 60 s ago.
    bool hasLiveShowData() const { return m_hosting->hasLiveShowData(); }
    QString writerId();
    // The session show's timecode cuepoints as {"text", "ltcSeconds"}, by time.
    const QList<QVariantMap>& liveCuepoints() const { return m_directorPull->liveCuepoints(); }
    void setLiveCuepoints(QList<QVariantMap> cuepoints) { m_directorPull->setLiveCuepoints(std::move(cuepoints)); }
    static QString newShowCode();

    // ---- Connection state (the request frame's) ----
    bool isOnline() const;
    bool edgeBlocked() const;
    QString statusMessage() const;
    std::optional<QDateTime> lastActivityAt() const;
    std::optional<QString> pushToken() const { return m_session.pushToken; }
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

    // ---- Draft notes and camera frames ----
    // Asks the recorder for its next written picture as JPEG bytes (installed
    // by the wiring; the recorder holds one request at a time).
    void setCameraFrameRequest(NotesCloudDrafts::CameraFrameRequest request) { m_requestCameraFrame = std::move(request); }
    // 0.4 s while a draft was seen in the last 20 s, else 10 s with the
    // realtime channel and 2 s without.
    double draftPollInterval() const { return m_drafts->pollInterval(); }
    // Finds the show's new drafts and asks for one picture for them.
    QCoro::Task<void> pollDrafts() { return m_drafts->pollDrafts(); }
    // The picture for the drafts that were waiting for one.
    void frameCaptured(const QByteArray& image) { m_drafts->frameCaptured(image); }
    QCoro::Task<void> uploadDraftSnapshot(QString draftID, QByteArray image)
    {
        return m_drafts->uploadDraftSnapshot(std::move(draftID), std::move(image));
    }
    bool draftPollActive() const { return m_drafts->pollActive(); }
    bool draftPollInFlight() const { return m_drafts->pollInFlight(); }
    const QSet<QString>& seenDraftIDs() const { return m_drafts->seenDraftIDs(); }
    // A realtime "draft" event: poll at once.
    void onRealtimeDraft() { m_drafts->onRealtimeDraft(); }

    // ---- Operator messages and remote record control ----
    using OperatorMessage = NotesCloudMessages::OperatorMessage;
    // Collects the pending commands (enabled, with a code and a push token),
    // one poll at a time; the answer is handed out in order on the main thread.
    void pollOperatorMessages() { m_messages->pollOperatorMessages(); }
    bool messagePollInFlight() const { return m_messages->pollInFlight(); }
    // Dispatches one pending-messages answer body to the hooks.
    void dispatchOperatorMessages(const QByteArray& body) { m_messages->dispatchOperatorMessages(body); }

    // ---- Report mode ----
    // Reads the service's report mode and trigger into the open project.
    QCoro::Task<void> pullReportMode() { return m_messages->pullReportMode(); }
    // Writes the operator's change ("auto", "draft", "draft_notify"; trigger
    // "every", "daily", "completed"); the answer is not examined.
    QCoro::Task<void> postReportMode(QString code, QString mode, std::optional<QString> trigger)
    {
        return m_messages->postReportMode(std::move(code), std::move(mode), std::move(trigger));
    }

    // ---- Notes of a recording under review ----
    using CloudAccessDenial = NotesCloudPlaybackNotes::CloudAccessDenial;
    const std::optional<CloudAccessDenial>& cloudAccessDenial() const { return m_playbackNotes->accessDenial(); }
    void clearAccessDenial(const QString& code) { m_playbackNotes->clearAccessDenial(code); }
    const std::optional<QString>& activePlaybackCode() const { return m_session.activePlaybackCode; }
    const std::optional<QDateTime>& activePlaybackRecordingDate() const { return m_session.activePlaybackRecordingDate; }
    const QSet<QString>& cloudDeletedNoteIDs() const { return m_playbackNotes->deletedNoteIDs(); }
    // The recording's notes in the cloud minus those it deleted; none when
    // they could not be had (a refusal sets cloudAccessDenial).
    QCoro::Task<std::optional<QList<NoteEvent>>> fetchRecordingNotes(QString code, QDateTime recordingStart)
    {
        return m_playbackNotes->fetchRecordingNotes(std::move(code), std::move(recordingStart));
    }
    // For the active show code while enabled.
    QCoro::Task<std::optional<QList<NoteEvent>>> fetchNotesForRecording(QDateTime recordingStart)
    {
        return m_playbackNotes->fetchNotesForRecording(std::move(recordingStart));
    }
    // One fetch for the recording under review, merged into it: deletions,
    // new notes, drawings, stills and done states (the cloud never rewrites
    // a held note's text).
    QCoro::Task<void> refreshPlaybackNotes() { return m_playbackNotes->refreshPlaybackNotes(); }
    // None on success (or, with no `show` named, without any show code),
    // else the text to show. `show`: the show the note is on (its code),
    // else the recording's under review or the session's; a show named with
    // no code is said, never answered deleted.
    QCoro::Task<std::optional<QString>> deleteCloudNote(QUuid id, std::optional<QString> show = std::nullopt)
    {
        return m_playbackNotes->deleteCloudNote(id, std::move(show));
    }
    // This computer changed the note's done state now: for 30 s a fetch does
    // not undo it.
    void noteLocalCompletion(const QUuid& id) { m_playbackNotes->noteLocalCompletion(id); }
    // "1700000000.0": the shortest text that reads back as the same number,
    // with a digit after the point.
    static QString epochQueryText(double seconds) { return NotesCloudPlaybackNotes::epochQueryText(seconds); }

    // ---- Director index publish ----
    // After a take: its run times, counts and department tables.
    void publishRunTimes(const ShowRunTimes& runTimes, const QString& sessionName, const QString& showName)
    {
        m_directorPublish->publishRunTimes(runTimes, sessionName, showName);
    }
    // The open take's full index entry: recording, cues, markers, sections.
    void publishDirectorIndex(const QString& sessionName, const QString& showNumberLabel, bool dropFrame,
                              std::optional<double> recordingDate, double recordingStart, double duration,
                              double frameRate)
    {
        m_directorPublish->publishDirectorIndex(sessionName, showNumberLabel, dropFrame, recordingDate, recordingStart,
                                                duration, frameRate);
    }
    // The entry again for the recording open in playback.
    void republishDirectorIndexForPlayback() { m_directorPublish->republishDirectorIndexForPlayback(); }
    // The open take's timecode-anchored cuepoints (then the live cuepoints refresh).
    void publishDirectorCuepoints() { m_directorPublish->publishDirectorCuepoints(); }
    void publishDirectorSections() { m_directorPublish->publishDirectorSections(); }
    // The media cue as the payload carries it ("Q…"), else the fallback, else empty.
    QString currentMediaCueText() const { return m_directorPublish->currentMediaCueText(); }
    // The director index's category of a cue source.
    static QString cueCategory(CueSource source) { return NotesCloudDirectorPublish::cueCategory(source); }

    // ---- Director index pull ----
    using CloudDirRecording = NotesCloudDirectorPull::CloudDirRecording;
    using CloudDirCue = NotesCloudDirectorPull::CloudDirCue;
    using CloudDirMarker = NotesCloudDirectorPull::CloudDirMarker;
    using CloudShow = NotesCloudDirectorPull::CloudShow;
    using DirectorIndex = NotesCloudDirectorPull::DirectorIndex;
    using DirectorCues = NotesCloudDirectorPull::DirectorCues;
    // GET of a director document below the show; none unless status 200
    // with a JSON object. The push token for the session code, else the account's.
    QCoro::Task<std::optional<QJsonObject>> fetchDirectorJSON(QString code, QStringList segments,
                                                              QList<QPair<QString, QString>> query = {})
    {
        return m_directorPull->fetchDirectorJSON(std::move(code), std::move(segments), std::move(query));
    }
    QCoro::Task<std::optional<DirectorIndex>> fetchDirectorIndex(QString code)
    {
        return m_directorPull->fetchDirectorIndex(std::move(code));
    }
    QCoro::Task<std::optional<DirectorCues>> fetchDirectorCues(QString code, double recordingStart)
    {
        return m_directorPull->fetchDirectorCues(std::move(code), recordingStart);
    }
    // The signed-in account's shows (codes upper case, empty codes dropped);
    // none without an account or on any failure.
    QCoro::Task<std::optional<QList<CloudShow>>> fetchMyShows() { return m_directorPull->fetchMyShows(); }
    // Reloads the session show's cuepoints from its director index; emptied
    // at once while disabled or without a code, kept when the index cannot be read.
    void refreshLiveCuepoints() { m_directorPull->refreshLiveCuepoints(); }
    // Seconds of "hh:mm:ss[:ff]" (also split at ';' and '.'); none with
    // fewer than three fields or a field that is no whole number.
    static std::optional<double> cuepointSeconds(const QString& ltc) { return NotesCloudDirectorPull::cuepointSeconds(ltc); }
    // The recording a playback screen opened, with the show code it belongs
    // to (none: nothing under review). The playback poll fetches for it.
    void setActivePlayback(const std::optional<QString>& code, const std::optional<QDateTime>& recordingStart)
    {
        m_directorPull->setActivePlayback(code, recordingStart);
    }
    // The director step of the playback poll: the recording's markers and
    // cues, then the show's cuepoints, once per recording, with back-off.
    QCoro::Task<void> pullDirectorDataForPlayback() { return m_directorPull->pullDirectorDataForPlayback(); }
    // The playback poll: notes, director data, unread marks, loaded threads.
    QCoro::Task<void> runPlaybackPoll();
    int directorPullFailures() const { return m_directorPull->failures(); }
    // Monotonic seconds before which no director step runs.
    std::optional<double> nextDirectorPullAttempt() const { return m_directorPull->nextAttempt(); }
    const std::optional<QDateTime>& pulledDirectorMarkersFor() const { return m_directorPull->pulledMarkersFor(); }
    // Published cues and markers the open recording lacks are added; nothing
    // held is changed.
    void importCloudCues(const QJsonArray& cues) { m_directorPull->importCloudCues(cues); }
    void importDirectorMarkers(const QJsonArray& markers) { m_directorPull->importDirectorMarkers(markers); }
    // Places the show's timecode cuepoints in the open recording; false
    // only without a cue manager.
    bool mergeShowCuepoints(const QList<CloudDirMarker>& cuepoints) { return m_directorPull->mergeShowCuepoints(cuepoints); }

    // ---- Note stills ----
    // Raised by one after a download run that stored at least one still.
    int snapshotCacheRevision() const;
    // Stores the missing stills of those notes in the show's cloud snapshot
    // folder, one request after another; only JPEG answers are kept.
    QCoro::Task<void> downloadNoteSnapshots(QList<NoteEvent> notes, QString code);
    // Offers a still taken on this computer to the cloud (detached).
    void uploadNoteSnapshot(const QUuid& id, const QByteArray& jpeg);

    // ---- Outstanding notes, completion and the show bible ----
    // The open notes of all the show's recordings; none when they could not
    // be had. Makes the code the one later deletes and done states go to.
    QCoro::Task<std::optional<QList<OutstandingBibleNote>>> fetchOutstandingNotes(QString code)
    {
        return m_outstanding->fetchOutstandingNotes(std::move(code));
    }
    // Sends a note's done state (detached); remembered locally even when
    // nothing can be sent.
    void sendNoteCompletion(const QUuid& id, bool done, const std::optional<QString>& by)
    {
        m_outstanding->sendNoteCompletion(id, done, by);
    }
    // Sends the whole bible (detached), while enabled with a code and a push token.
    void publishShowBible(const QList<ShowBibleEntry>& entries) { m_outstanding->publishShowBible(entries); }
    static constexpr double kBibleQuietSeconds = NotesCloudOutstanding::kBibleQuietSeconds;

    // ---- Show members, rights and access requests ----
    using CloudTeamMember = NotesCloudMembers::CloudTeamMember;
    const QList<CloudTeamMember>& teamMembers() const { return m_members->teamMembers(); }
    bool memberPollActive() const { return m_memberPollActive; }
    QCoro::Task<void> fetchTeamMembers() { return m_members->fetchTeamMembers(); }
    // The waiting list into the application state; a newcomer is toasted for 8 s.
    QCoro::Task<void> fetchPendingMembers() { return m_members->fetchPendingMembers(); }
    // "invite", "remove", "approve" or "deny"; the waiting list is reloaded after.
    QCoro::Task<void> updateShowMember(QString action, QString email)
    {
        return m_members->updateShowMember(std::move(action), std::move(email));
    }
    QCoro::Task<void> setMemberRight(QString email, QString right, bool granted)
    {
        return m_members->setMemberRight(std::move(email), std::move(right), granted);
    }
    // The number of members whose rights were copied; none when the copy failed.
    QCoro::Task<std::optional<int>> copyRights(QString sourceCode) { return m_members->copyRights(std::move(sourceCode)); }
    // Asks to join a show whose notes were refused: accepted, and the text to show.
    QCoro::Task<std::pair<bool, QString>> requestAccess(QString code) { return m_members->requestAccess(std::move(code)); }
    static constexpr const char* kAuthorRoleKey = NotesCloudMembers::kAuthorRoleKey;
    // The account's shows as (code, name), in the service's order; empty on any failure.
    QCoro::Task<QList<std::pair<QString, QString>>> fetchMyShowCodes() { return m_members->fetchMyShowCodes(); }

    // ---- Cloud chat (the reading side) ----
    // New messages after `cursor`, read marks and the pinned message, read
    // as ChatEnvelope reads the service's answers; none unless enabled with a
    // code and a push token, or when the answer is unusable.
    QCoro::Task<std::optional<CorvalletKit::ChatFetchResult>> fetchChat(std::optional<QString> cursor);
    // Posts one message of this computer's chat; true only for status 200.
    // False without enabled client, code or push token (nothing is sent).
    QCoro::Task<bool> sendChatMessage(CorvalletKit::ChatMessage message);
    // The stored chat of one recording; empty on any failure.
    QCoro::Task<QList<CorvalletKit::ChatMessage>> fetchChatReplay(QString recordingID);

    // ---- Comments and unread marks ----
    const QHash<QUuid, QList<CloudNoteComment>>& commentsByNote() const;
    const QHash<QUuid, QString>& commentBlockedByNote() const;
    // Loads the note's thread and whether this user may comment.
    QCoro::Task<void> fetchComments(QUuid noteID);
    // True when the service took the comment and the thread was reloaded.
    QCoro::Task<bool> postComment(QUuid noteID, QString body, std::optional<QString> parentID);
    const QHash<QUuid, int>& unreadByNote() const;
    QCoro::Task<void> fetchNotifications();
    QCoro::Task<void> markNoteNotificationsRead(QUuid noteID);
    // The account's e-mail, trimmed and in lower case; none without one.
    std::optional<QString> signedInEmail() const;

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
    std::optional<double> lastRecordingStartedAtEpoch() const { return m_directorPublish->lastRecordingStartedAtEpoch(); }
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
    void cloudAccessDenialChanged();
    // The active show code's push token has been read from the secret store
    // (it may be none).
    void pushTokenRead();
    void commentsChanged(const QUuid& noteID);
    void unreadChanged();
    void teamMembersChanged();
    void snapshotCacheRevisionChanged();
    void liveCuepointsChanged();
    // A command from the cloud for the stage displays (every one that is not
    // a record command).
    void cloudOperatorMessage(const corvallet::NotesCloudMessages::OperatorMessage& message);
    // Record start (true) and stop (false) from the cloud.
    void cloudRecordControl(bool start);
    // The merge of a recording under review is about to download these
    // notes' stills.
    void stillsWanted(const QString& code, const QList<corvallet::NoteEvent>& notes);

private slots:
    // Every change announcement of the application state or the cue manager.
    void onObservedChange();

private:
    // The client exists and is not being destroyed.
    static bool isAlive(const QPointer<NotesCloudClient>& client);
    // The rest of activateSessionCode, once the code's push token was read.
    void continueActivation(const QString& code);
    void setUpTick();
    void subscribeToChanges(QObject* source);
    // Waits for the push token being read, then registers the show when it
    // still has none (the host monitor's start).
    QCoro::Task<void> ensureRegistered();

    // What the areas share; declared before every part that reads it.
    NotesCloudSession m_session;
    NotesCloudSession::AccountNames m_accountNames;
    std::function<std::optional<QString>()> m_accountToken;
    std::function<int()> m_meshPeerCount;
    NotesCloudDrafts::CameraFrameRequest m_requestCameraFrame;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    Options m_options;
    UserDefaults& m_defaults;
    Scheduler& m_scheduler;
    std::unique_ptr<NotesCloudTokenStore> m_tokens;
    std::unique_ptr<NotesCloudRequestFrame> m_frame;
    std::unique_ptr<NotesCloudPayload> m_payload;
    std::unique_ptr<NotesCloudPushLoop> m_pushLoop;
    std::unique_ptr<NotesCloudTick> m_tick;
    std::unique_ptr<Subscriptions> m_subscriptions;
    QList<IncomingNoteToast> m_incomingNoteToasts;
    QSet<QUuid> m_toastedNoteIDs;
    std::optional<double> m_recordingStartedAtEpoch;
    std::unique_ptr<CorvalletKit::RealtimeHub> m_realtimeHub;

    // The active code's push token is being read from the secret store; each
    // activation's read has its own number, and only the newest one counts.
    bool m_pushTokenReading = false;
    quint64 m_pushTokenReadNumber = 0;
    QString m_writerId;
    bool m_syncPollActive = false;
    bool m_playbackPollActive = false;
    bool m_memberPollActive = false;
    double m_lastRealtimeAttempt = -1e300;
    QString m_lastLightingCueText;
    QStringList m_cloudPresenceNames;
    QList<RecentlyLeft> m_cloudRecentlyLeft;
    // The areas, over the shared session (made last, gone first).
    std::unique_ptr<NotesCloudComments> m_comments;
    std::unique_ptr<NotesCloudChat> m_chat;
    std::unique_ptr<NotesCloudStills> m_stills;
    std::unique_ptr<NotesCloudHosting> m_hosting;
    std::unique_ptr<NotesCloudDrafts> m_drafts;
    std::unique_ptr<NotesCloudMessages> m_messages;
    std::unique_ptr<NotesCloudPlaybackNotes> m_playbackNotes;
    std::unique_ptr<NotesCloudOutstanding> m_outstanding;
    std::unique_ptr<NotesCloudMembers> m_members;
    std::unique_ptr<NotesCloudDirectorPull> m_directorPull;
    std::unique_ptr<NotesCloudDirectorPublish> m_directorPublish;
};

}  // namespace corvallet
