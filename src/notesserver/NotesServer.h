#pragma once

#include "model/TakeIdentity.h"
#include "model/TimecodeSection.h"
#include "notesserver/NotesChatMessage.h"
#include "notesserver/NotesPinGuard.h"
#include "notesserver/NotesStateLane.h"
#include "notesserver/PinSessions.h"
#include "notesserver/ServerPinKeeper.h"
#include "shared-client/PeerChatMesh.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpIntakeLimits.h"
#include "platform/net/LocalHostNames.h"
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvallet {

class AppLogManager;
class HttpIntakeNotices;
class AppState;
class ByteStreamConnection;
class DnsServiceAdvertiser;
class CueManager;
class PortRegistry;
class SecretStore;
class Scheduler;
class SerialQueue;
class Timer;
class UserDefaults;
struct HttpRequest;
struct NoteEvent;

// A note draft opened from a crew page: the moment of the note, locked when
// the crew member opened the editor.
struct WebNoteDraft {
    QUuid id;
    QString ltc;
    QString lockedTime;
    double videoTimestamp = 0;
    QDateTime wallClock;
    std::optional<QString> lastCueLabel;
    // The take recorded when the draft was opened (its id, takeIdOf).
    std::optional<QString> takeId;
    // The device that opened it (its network: an IPv4 address or an IPv6
    // /64, as the held notes' shares name it).
    QString device;
};

// How a crew note of a take other than the one recording stands: filed in
// that take's own record, kept in the show because its take is no longer on
// this computer, held (on no disk yet: the device keeps it and sends it
// again), or refused. `message` is what the device is told.
struct TakeNoteFiling {
    enum class Kind { filed, keptInShow, held, refused };
    Kind kind = Kind::held;
    QString message;
    // Held on this computer's disk (its take is still being finished): it
    // is filed without the device, which is told once more when it is.
    bool onDisk = false;
};

// A comment on a note, kept in the server's memory only.
struct NoteComment {
    QUuid id;
    QUuid noteId;
    QString text;
    std::optional<QString> author;
    QDateTime wallClock;
};

// The live notes web server: the embedded notes page and its JSON API over
// plain HTTP on the local network, the show state pushed as server-sent
// events, notes with drafts, stills, drawings and comments, the show chat,
// crew presence and remote record. One request per connection, answered with
// "Connection: close". The sockets live on the queue "com.corvallet.notes",
// each still folder's reads and writes on that folder's queue (FolderQueues);
// parsing, routing, handlers and every field here are on the main thread,
// but for GET /api/state from a device the gate lets in outright, answered
// on the sockets' queue from what the main thread published (NotesStateLane).
//
// Exposed to the whole venue network during a show, so beyond the minimal
// protocol it guards itself: an optional 4-digit PIN with a per-host attempt
// limit, refusal of other origins (also "null") and of Host names that are
// not this computer's (DNS rebinding), a deadline for the request, those
// checks and the body's bound on a request's head before its body is read,
// caps on connections and event streams (in all, per remote address and per
// IPv6 /64, with room kept for devices that gave the PIN; what they refuse is
// answered "Live Notes is full"), on queued event-stream bytes, drafts, seen
// note ids, comments and presence.
class NotesServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QString hostAddress READ hostAddress WRITE setHostAddress NOTIFY hostAddressChanged)
    Q_PROPERTY(QString pin READ pin NOTIFY pinChanged)
    Q_PROPERTY(bool allowRecord READ allowRecord WRITE setAllowRecord NOTIFY allowRecordChanged)
    Q_PROPERTY(bool isListening READ isListening NOTIFY isListeningChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(int connectedClients READ connectedClients NOTIFY connectedClientsChanged)
    Q_PROPERTY(QStringList activeViewerNames READ activeViewerNames NOTIFY activeViewerNamesChanged)
    Q_PROPERTY(QString discoveryStatus READ discoveryStatus NOTIFY discoveryStatusChanged)

public:
    // Set while a PIN is set (no secret in it): see ServerPinKeeper.
    static constexpr const char* kServiceType = "_corvallet._tcp";

    // Bounds, all in one place (see the class comment): the intake's (every
    // connection, stream and request, per host too) and the server's own.
    struct Limits : HttpIntakeLimits {
        Limits()
        {
            maxConnectionsPerHost = 32;
            // A page polls the state on one connection: each close makes it
            // connect again, which costs the device (and the server) more
            // than many requests do. As many as nginx answers on one.
            maxRequestsPerConnection = 1000;
        }
        // A still upload carries a Base64 JPEG: its own, larger bound, and
        // longer for its body once its head (and PIN) passed.
        std::size_t uploadBodyLimit = std::size_t(8) << 20;
        std::chrono::milliseconds uploadBodyDeadline{60000};
        // A backstop only: a stream holds at most the event on its way and
        // the newest one behind it, and their bytes are shared by every
        // stream; a document of 400 long notes must still fit.
        std::size_t streamQueueLimit = std::size_t(32) << 20;
        // Open drafts in all, shared by the devices: one more puts out the
        // oldest of the device holding the most (entryGivingWay).
        int maxDrafts = 256;
        int maxSeenClientIds = 20000;
        int maxCommentsPerNote = 200;
        int maxCommentedNotes = 2000;
        int maxPresence = 200;
        // Stills uploaded into the take's still folder: at most this many
        // files and bytes there in all, and never an upload that would leave
        // the recording's disk with less than this free.
        int maxStills = 2000;
        qint64 maxStillBytes = qint64(512) << 20;
        qint64 minFreeAfterStill = qint64(4) << 30;
        // The state document is served from its bytes until the state
        // changes; values that move without announcing it (clocks, presence
        // going stale, the providers' answers) are rebuilt after this long.
        std::chrono::milliseconds stateMaxAge{1000};
        // GET /api/state is answered on the sockets' queue from the answer
        // the main thread built last. One that finds the state changed since
        // (or the answer past stateMaxAge) waits this long at most for the
        // main thread to build it anew, then gets the newest there is.
        std::chrono::milliseconds stateMainWait{500};
        // The time slice the sockets' queue asks the scheduler for (see
        // askShortSlice in NotesServer.cpp): short, so a request that wakes
        // it on a busy processor is answered without waiting out another
        // task's slice (the system's own is a few milliseconds). 0 leaves
        // the system's.
        std::chrono::microseconds socketsSlice{300};
        // A stream whose reader took not one byte for this long, the
        // system's buffers for it full all the while: the reader is dropped.
        std::chrono::seconds stalledStream{30};
        // A note is answered once the take's journal holds it, or after this
        // long as held in memory, not yet saved.
        std::chrono::milliseconds noteSaveWait{3000};
        // The notes held for their resends (their take's journal has not
        // taken them, or their take stopped since), by their bodies' bytes:
        // at most this many in all and from one device. The room is taken
        // as a note comes, before it is taken in; a note that finds none is
        // not taken, and its device is told to keep it and send it again.
        qint64 heldNoteBytes = qint64(32) << 20;
        qint64 heldNoteBytesPerDevice = qint64(8) << 20;
        // Crew notes deleted on this computer, remembered so a resend of one
        // (its device never heard it kept) does not bring it back, also
        // after a relaunch (kept in the user defaults): the newest this many.
        int maxDeletedNoteIds = 4096;
        // How long the record writes after a deletion wait for its id to be
        // in the user defaults before they go anyway (said): a kill between
        // the two never leaves a record without the note while the defaults
        // do not hold it deleted.
        std::chrono::milliseconds deletedNoteKeptWithin{2000};
    };

    struct Options {
        UserDefaults* defaults = nullptr;
        // Keeps the PIN (never the defaults); none: a store of the server's
        // own that lasts as long as it (tests).
        SecretStore* secrets = nullptr;
        // Carries timers and the coalesced push; the main thread's in the
        // application.
        Scheduler* mainScheduler = nullptr;
        AppLogManager* log = nullptr;
        PortRegistry* ports = nullptr;
        Limits limits;
        // Where the four Inter fonts are read; empty: the system's Inter
        // (Debian fonts-inter).
        QString fontFolder;
        // Advertise the listening server on the local network (DNS-SD).
        bool advertise = true;
    };

    explicit NotesServer(Options options, QObject* parent = nullptr);
    ~NotesServer() override;

    // ---- Settings ---------------------------------------------------------
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int port() const { return m_port; }
    void setPort(int port);
    QString hostAddress() const { return m_hostAddress; }
    void setHostAddress(const QString& address);
    // Empty also until the secret store answered at start (isPinLoaded) and
    // while the PIN is unreadable.
    QString pin() const;
    // Whether the secret store answered (requests wait for it until then).
    bool isPinLoaded() const;
    // A PIN was set but the secret store could not give it back: every route
    // but the fonts is refused until a PIN is entered again (or removed).
    bool isPinUnreadable() const;
    // Empty (no PIN) or exactly four ASCII digits; anything else is refused
    // and false returned. The server requires a new PIN at once, also when
    // the secret store refuses it (logged).
    bool setPin(const QString& pin);
    // Whether the PIN lives in the secret store's fallback file (no secret
    // service answered), for the settings to say so.
    bool isPinKeptInFallbackFile() const;
    bool allowRecord() const { return m_allowRecord; }
    void setAllowRecord(bool on);

    // ---- Published state --------------------------------------------------
    bool isListening() const { return m_isListening; }
    QString statusMessage() const { return m_statusMessage; }
    // The address set to listen on (not empty) is no address of this
    // computer: the last attempt to bind it found none, so the server
    // listens nowhere while the watchdog retries. Stays through the retries,
    // until a bind succeeds, the address changes or the server is turned off.
    bool isHostAddressAbsent() const { return m_hostAddressAbsent; }
    // Wrong PINs came from many hosts within the last hour: the attempt
    // limit across hosts is slowing them down.
    bool pinGuessingUnderWay() const;
    // What the caps on connections and streams refused since the listener
    // last started, as the settings tab says it ("12 devices refused: too
    // many from 10.0.0.7"); "" when nothing was. intakeRefusalsChanged()
    // tells, within a second. Each refusal is also a warning in the log with
    // the address (a few a minute, then how many more).
    QString intakeRefusals() const;
    std::optional<QDateTime> lastActivityAt() const { return m_lastActivityAt; }
    int connectedClients() const { return m_connectedClients; }
    QStringList activeViewerNames() const { return m_activeViewerNames; }
    std::optional<QDateTime> lastNoteReceivedAt() const { return m_lastNoteReceivedAt; }
    // Empty while advertised on the local network (or not listening);
    // otherwise why crew devices cannot find it by browsing.
    QString discoveryStatus() const { return m_discoveryStatus; }
    // The bound port while listening (the configured one may be 0 in tests).
    quint16 boundPort() const;

    // ---- Lifecycle --------------------------------------------------------
    // Once, on the main thread: the two references (held weakly), the state
    // push on every change of the application state, a start when enabled,
    // and the 10-second port watchdog and 5-second push timers.
    void configure(AppState* appState, CueManager* cueManager);
    void start();
    void stop();
    void scheduleSSEBroadcast();
    void portWatchdogTick();

    // ---- Services asked of the owner (installed by the start-up wiring) ---
    // Each is optional: unset, the server answers as with nothing to give.
    void setMediaCueFallbackProvider(std::function<std::optional<QString>()> provider)
    {
        m_mediaCueFallbackProvider = std::move(provider);
    }
    void setShowLogoProvider(std::function<std::optional<QByteArray>()> provider)
    {
        m_showLogoProvider = std::move(provider);
    }
    void setAppIconProvider(std::function<std::optional<QByteArray>()> provider)
    {
        m_appIconProvider = std::move(provider);
    }
    void setChatProvider(std::function<NotesChat()> provider) { m_chatProvider = std::move(provider); }
    void setChatReadsProvider(std::function<QMap<QString, double>()> provider)
    {
        m_chatReadsProvider = std::move(provider);
    }
    void setChatPinnedIdProvider(std::function<std::optional<QString>()> provider)
    {
        m_chatPinnedIdProvider = std::move(provider);
    }
    void setCloudCodeProvider(std::function<std::optional<QString>()> provider)
    {
        m_cloudCodeProvider = std::move(provider);
    }
    void setStagePortProvider(std::function<int()> provider) { m_stagePortProvider = std::move(provider); }
    // Whether a Record asked for now is refused as no show is open (the
    // application's open-show rule): the page's Record is answered so.
    void setRecordRefusedWithoutShow(std::function<bool()> refused) { m_recordRefusedWithoutShow = std::move(refused); }
    void setShowStateProvider(std::function<QVariantMap()> provider) { m_showStateProvider = std::move(provider); }
    void setTimecodeSectionsProvider(std::function<QList<TimecodeSection>()> provider)
    {
        m_timecodeSectionsProvider = std::move(provider);
    }
    // The cloud show's still folder for a code (searched after the take's).
    void setCloudSnapshotFolder(std::function<std::optional<QString>(const QString& code)> folder)
    {
        m_cloudSnapshotFolder = std::move(folder);
    }
    // That folder for `code`; none while no rule is installed.
    std::optional<QString> cloudSnapshotFolder(const QString& code) const
    {
        return m_cloudSnapshotFolder ? m_cloudSnapshotFolder(code) : std::nullopt;
    }
    // Where the stills of the take that began last are; none before the
    // first take. Installed by the wiring (the note stills' manager).
    void setActiveSnapshotFolder(std::function<std::optional<QString>()> folder)
    {
        m_activeSnapshotFolder = std::move(folder);
    }
    // Files a note into the take `takeId` names (takeIdOf), which is not
    // the one recording: `told` (main thread) says how it stands, held
    // first when that comes first and then once more when it is filed.
    // `device`: who brought it (a page's network, ByteStreamConnection::
    // remoteNetwork, or the relaying station), whose share of the filer's
    // room it takes. Unset: such a note is held.
    using TakeNoteTold = std::function<void(const TakeNoteFiling&)>;
    using TakeNoteFiler =
        std::function<void(const QString& takeId, const NoteEvent& note, const QString& device, TakeNoteTold told)>;
    void setTakeNoteFiler(TakeNoteFiler filer) { m_takeNoteFiler = std::move(filer); }
    // A take's identity as the pages and crew stations are given it with the
    // state and send it back with each note (TakeIdentity::text): the start
    // its record holds, in the record's own date form, and its record's id
    // ("2025-03-01T19:30:05Z#<UUID>"); none for a date the record could not
    // hold.
    static std::optional<QString> takeIdOf(const TakeIdentity& take);
    static std::optional<QString> takeIdOf(const QDateTime& takeStart) { return takeIdOf(TakeIdentity{takeStart, {}}); }
    // The id of the take being recorded; none while none records.
    std::optional<QString> liveTakeId() const;
    // A crew note's id, made from the id its device gave it: the same note
    // sent again, also after a relaunch or by another station, is the same
    // record.
    static QUuid crewNoteId(const QString& clientId);
    // The ids of the notes deleted on this computer as `defaults` keep them
    // (what cannot be read is left out), each with the records (movies) it
    // was deleted from, none for every record: what a recovered take never
    // holds.
    static QHash<QUuid, QStringList> keptDeletedNotes(const UserDefaults& defaults);
    // A note deleted on this computer, from `record` (its movie; none: from
    // every record): that record never shows it again as it is opened,
    // online or not, nor does a resend by its device file it again. Also for
    // one with no record of it open here (the show bible deletes it in the
    // cloud). `kept` runs once the defaults hold it on disk, told true (at
    // once with no defaults), or once their write failed, told false (on the
    // store's writer thread, never waited for): a deletion said done only on
    // true survives a kill right after. With kMostDeletionsWaitingKept
    // already waiting (the settings' folder hangs) it is told false at once.
    void rememberDeletedNote(const QUuid& id, const std::optional<QString>& record,
                             std::function<void(bool kept)> kept = {});
    static constexpr int kMostDeletionsWaitingKept = 64;
    // A record about to move from `from` to `to` (a take renamed at its
    // finish): the notes deleted from it stay deleted from it under its new
    // name, also after a kill once it moved. The returned wait says, within
    // its bound, whether that is on disk; none when no deletion names it.
    std::function<bool(std::chrono::milliseconds bound)> recordMoving(const QString& from, const QString& to);
    // The records one deleted id keeps; one deleted from more is deleted
    // from every record.
    static constexpr int kMostDeletedNoteRecords = 8;

    // The wall clock (replaceable for tests).
    void setWallClock(std::function<QDateTime()> clock) { m_now = std::move(clock); }

    // A note a crew station relayed over the peer mesh, as that station
    // would post it to /api/note, with the show's PIN under "pin" when it
    // knows one. Taken like a posted note from `peer` (the peer's identity):
    // the PIN, when one is set, must be given and right, and wrong attempts
    // count against that peer as any other host's do. A peer whose PIN was
    // right once holds a session, as a device does: its notes with the PIN
    // never meet the guard's locks or budget again (a slip is refused
    // without counting), until the PIN changes. The HTTP status the post
    // would have had as the note stands when this returns: 200 only for a
    // note kept (the take's journal holds it, or no journal keeps the take),
    // 202 for one held in memory or whose write is still under way (a repeat
    // once it is kept is answered 200).
    // `later`, when given, is told the status once more if the note is kept
    // (or held) after this returned.
    int takeRelayedNote(const QJsonObject& note, const QString& peer, std::function<void(int status)> later = {});
    // A PIN tried by a peer station rather than a page (a crew station's
    // exchange on a chat mesh, whatever secret it proves; a note a peer
    // relays), counted by the pages' own guard and budget, so that this
    // process has one budget (see PeerChatMesh::checkPeerPin): `reserve`
    // answers whether `peer` may try now, the try then taken from the budget
    // until settled `right` (a refusal counted as one, as for a page);
    // `wrong` keeps it and is told as a page's; `told` counts a wrong try
    // another station saw; `station`: `peer` proved the PIN, a station of
    // the show whose guard shares the budget with this one.
    bool peerPinTry(const QString& peer, CorvalletKit::PeerChatMesh::PinTry tried);
    // The tries this computer's guard lends the stations it links and
    // borrows from them (see PeerChatMesh::pinShare).
    int peerPinShare(const QString& peer, CorvalletKit::PeerChatMesh::PinShare what, int quanta);
    static constexpr int maxRelayPeerSessions = 256;

    // ---- Read by tests and the state document ----------------------------
    QJsonObject currentStateDocument();
    const QHash<QUuid, WebNoteDraft>& noteDrafts() const { return m_noteDrafts; }
    const QHash<QUuid, QList<NoteComment>>& noteComments() const { return m_noteComments; }
    int streamCount() const { return int(m_sseClients.size()); }
    // Connections open on the server's queue (each one's close handled
    // there before it leaves the count). Any thread.
    std::size_t openConnectionCount() const;
    // How many times the state document was built (each serves every
    // request and push until the state changes).
    int stateBuildCount() const { return m_stateBuildCount; }
    static QString pageBuildHash(const QByteArray& pageText);
    QString clientBuildStamp();
    QString notesPageHTML() const;
    static bool isValidSnapshotName(const QString& name);
    static QString lockedTimeText(double recordingSeconds, const QString& wallClockText);

signals:
    void enabledChanged();
    void portChanged();
    void hostAddressChanged();
    void pinChanged();
    void allowRecordChanged();
    void isListeningChanged();
    void statusMessageChanged();
    void hostAddressAbsentChanged();
    void lastActivityAtChanged();
    void connectedClientsChanged();
    void activeViewerNamesChanged();
    void lastNoteReceivedAtChanged();
    void discoveryStatusChanged();
    // Someone began, or stopped, guessing the PIN (pinGuessingUnderWay).
    void pinGuessingChanged();
    void intakeRefusalsChanged();
    // A crew page posted a chat message (the body trimmed, at most 2000
    // characters; the name at most 60).
    void chatPosted(const std::optional<QString>& id, const QString& authorName, const QString& authorRole,
                    const QString& department, const QString& body, bool needsAck);
    // A crew member acknowledged, pinned (or unpinned) or read up to
    // `epoch` in the chat.
    void chatAcknowledged(const QString& id, const QString& name);
    void chatPinRequested(const QString& id, bool pinned);
    void chatReadMarked(const QString& name, double epoch);
    // A crew page of `device` (its network, WebNoteDraft::device) opened a
    // note draft; later, a note posted from that draft was stored under
    // `noteId`.
    void noteDraftCreated(const QUuid& draftId, const QString& device);
    void noteTakenFromDraft(const QUuid& draftId, const QUuid& noteId, const QString& device);
    // A note a page kept and sent later was stored at the take time it was
    // begun: its still is the take's frame of then, not the next one.
    void noteTakenAtMoment(const QUuid& noteId, double takeTime, const QString& device);

private slots:
    // The target of the application state's change announcements.
    void scheduleSSEBroadcastSlot() { scheduleSSEBroadcast(); }

private:
    using Connection = std::shared_ptr<ByteStreamConnection>;
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> fields;
        QByteArray body;
    };

    // Lifecycle (NotesServer.cpp)
    void setStatusMessage(const QString& text);
    void setIsListening(bool on);
    void setHostAddressAbsent(bool absent);
    void setConnectedClients(int count);
    void failStart(const QString& message);
    void handleListenerState(const ByteStreamServer::ListenerState& state, quint64 generation);
    void accept(const Connection& connection);
    void dropConnection(const Connection& connection);
    int distinctClientHostCount() const;
    void touchActivity();
    void refreshHostNames();

    // HTTP (NotesServerHttp.cpp)
    void handleRequest(const Connection& connection, const QByteArray& buffer);
    void route(const Connection& connection, const HttpRequest& request);
    // The gate before every route: other origins, foreign host names and the
    // PIN (with its per-host attempt limit). A refusal is answered here and
    // false returned. `authorised` tells whether the PIN, when one is set,
    // was given: without it only the PIN page ("/") and the fonts pass, and
    // never a request whose body is still to come (`headOnly`). While a PIN
    // is set but unreadable only the fonts pass. A request with a session
    // passes without meeting the guard; one the right PIN (X-PIN) let in
    // has its answer give the device a session (withGrantedSession).
    bool admit(const Connection& connection, const HttpRequest& request, bool headOnly, bool& authorised);
    // The PIN test with its per-host attempt limit, for a PIN offered (or
    // not) by `host`: 0 when it passes, else the status of the refusal
    // (429 with `retryAfter` set, or 401).
    // A PIN in the query is never looked at (it would stay in a phone's
    // history); `queryPin` must be empty.
    int checkPin(const QString& host, const QString& headerPin, const QString& queryPin, std::optional<int>& retryAfter);
    // Tells the log and the settings tab when guessing starts or stops.
    void notePinGuessing();
    bool isAllowedHost(const QString& hostField) const;
    void sendResponse(const Connection& connection, int status, const QList<QPair<QByteArray, QByteArray>>& fields,
                      const QByteArray& body);
    // `reply` (a whole HTTP reply or a stream's head) with the session the
    // request on `connection` was given, which it takes; as it was when none.
    QByteArray withGrantedSession(const Connection& connection, QByteArray reply);
    void sendText(const Connection& connection, int status, const QByteArray& body);
    void sendJson(const Connection& connection, int status, const QByteArray& json);
    void serveLogo(const Connection& connection);
    void serveAppIcon(const Connection& connection);

    // State and events (NotesServerState.cpp)
    QJsonObject makeStateDocument(const QJsonArray& notes);
    // The payload of the newest of `live` the document carries (the last
    // 400).
    QJsonArray notesPayload(const QList<NoteEvent>& live);
    // The live take's notes (live mode), all of them: the cue list's own,
    // shared (it replaces its list at each edit, never changes it in place).
    QList<NoteEvent> takeNotes() const;
    // The document as compact JSON in three pieces, the notes' bytes (the
    // middle piece) taken from the cache.
    struct DocumentParts {
        QByteArray before;
        QByteArray notes;
        QByteArray after;
        qsizetype size() const { return before.size() + notes.size() + after.size(); }
    };
    DocumentParts stateDocumentParts();
    // The document's parts as last built, rebuilt when the state changed
    // since or they are older than `stateMaxAge`.
    const DocumentParts& currentStateParts();
    // Marks the served document stale: every change of what it carries.
    void invalidateState();
    // What the sockets' queue needs to let /api/state requests in without
    // the main thread, published again whenever it changes.
    void publishStateGate();
    // The queue asked for the state: built anew unless the answer it has is
    // current and fresh.
    void refreshStateForQueue();
    // What the notes' part of the document is made of: the kept notes as
    // they are (every field compared, so no edit is missed), the still
    // folder and each kept note's comment count (comments are only ever
    // added). `notes` is the cue list's own list, all of it: one it has not
    // replaced since is the same at once, at any length.
    struct NotesKey {
        QList<NoteEvent> notes;
        QString folder;
        QList<qsizetype> comments;
        bool operator==(const NotesKey& other) const;
    };
    NotesKey notesKey(const QList<NoteEvent>& live) const;
    QJsonObject noteJSON(const NoteEvent& note);
    QString showNumberLabel() const;
    QString nextShowNumber() const;
    QString mediaCueText() const;
    QJsonArray presenceNames() const;
    void serveState(const Connection& connection);
    void openEventStream(const Connection& connection);
    // The answer to a stream or a connection the caps had no room for.
    static QByteArray fullReply();
    // `pinEra`: m_pinEra when the stream was let in; a stream let in under
    // another PIN is closed instead.
    void addStreamClient(const Connection& connection, quint64 pinEra);
    // A new PIN: every session and stream let in under the old one ends.
    void endWhatTheOldPinLetIn();
    // The guard's budget, share and stations to the defaults, for a relaunch.
    void saveGuard();
    void startStreamKeepAlive();
    void broadcastState();
    void streamKeepAliveTick();
    void prunePresence();
    void refreshActiveViewers();
    QByteArray stateEventBytes();

    // Notes (NotesServerNotes.cpp)
    void handleNoteDraft(const Connection& connection);
    void handleNoteCancel(const Connection& connection, const QByteArray& body);
    void handleNote(const Connection& connection, const QByteArray& body);
    // A note's intake, whoever brought it: the status and reply body (JSON
    // unless `plainText`).
    struct NoteAnswer {
        int status = 200;
        QByteArray body;
        bool plainText = false;
    };
    // A relayed note comes as an object already; a post as its body. A note
    // refused, or one a page sent again, is answered at once (the answer
    // returned); a note taken is answered through `answer` once the take's
    // journal holds it, or within the noteSaveWait bound as held in memory,
    // not yet saved (202). `answer` may be empty.
    using NoteAnswered = std::function<void(const NoteAnswer&)>;
    // `device`: as TakeNoteFiler has it.
    std::optional<NoteAnswer> takeNote(const QByteArray& body, std::optional<QJsonObject> object,
                                       const QString& device, NoteAnswered answer);
    // The answer to a note held in memory, not yet in the take's journal,
    // or (`onDisk`) held on this computer's disk until its take is finished;
    // `here` false: not held here at all (no room, nothing to file it in),
    // its device's to keep and send again, and said so.
    static NoteAnswer heldNoteAnswer(const QString& why, bool onDisk = false, bool here = true);
    // A note of another take than the one recording, handed to the filer
    // (TakeNoteFiler) and answered as it stands. `resent`: a note the live
    // take held whose take has stopped since, sent again; when the filer
    // gives it back to its device it stays that take's for the next resend.
    std::optional<NoteAnswer> takePastTakeNote(const QString& takeId, NoteEvent note,
                                               const std::optional<QString>& clientId, const QString& device,
                                               NoteAnswered answer, bool resent = false);
    // Whether a note's numbers can be true of this show: a position within
    // the take, a wall clock a device could show.
    bool isPlausibleTakePosition(double seconds) const;
    bool isPlausibleWallClock(double epochSeconds) const;
    // Whether the take has recorded as far as `seconds`.
    bool isRecordedTakeTime(double seconds) const;
    bool noteExists(const QUuid& id) const;
    void handleNoteComment(const Connection& connection, const QByteArray& body);
    void handleNoteAnnotation(const Connection& connection, const QByteArray& body);
    void serveSnapshot(const Connection& connection, const QString& rawName);
    void handleSnapshotUpload(const Connection& connection, const QString& rawName, const QByteArray& body);
    void serveFont(const Connection& connection, const QString& file);
    // The folders searched for stills: the take's, then the cloud show's.
    QStringList stillFolders() const;
    // Lists each of those folders on its own queue (FolderQueues; at most
    // every 2 seconds, and after an upload); a change re-sends the notes
    // with their stills.
    void rescanStills(bool force = false);
    std::optional<QString> lastLightingCueLabel() const;
    QString currentLockedTime() const;
    void rememberClientId(const QString& clientId);
    // What the live take's journal says of note `note` of take `take` sent
    // as `clientId`, kept for its resends: saved forgets it, held keeps why
    // (and the note, and its take).
    void liveNoteTold(const QString& clientId, const NoteEvent& note, const std::optional<QString>& take, bool saved,
                      const QString& held);

    // Chat, presence, record (NotesServerChat.cpp)
    void handleChatGet(const Connection& connection);
    void handleChatPost(const Connection& connection, const QByteArray& body);
    void handleChatAction(const Connection& connection, const QByteArray& body, const QString& kind);
    void handlePresence(const Connection& connection, const QByteArray& body);
    void handleRecordStart(const Connection& connection);
    void handleRecordStop(const Connection& connection);

    // Pages (NotesServerPages.cpp)
    void servePage(const Connection& connection, bool authorised);
    // POST /api/session: the device that gave the PIN (X-PIN), or holds a
    // session, gets a session cookie that carries it from then on.
    void startSession(const Connection& connection);
    static QString pinPageHTML();

    void logError(const QString& category, const QString& message);
    QDateTime now() const { return m_now(); }

    Options m_options;
    bool m_enabled = false;
    int m_port = 8888;
    QString m_hostAddress;
    std::unique_ptr<ServerPinKeeper> m_pin;
    bool m_allowRecord = false;
    std::function<bool()> m_recordRefusedWithoutShow;
    bool m_isListening = false;
    QString m_statusMessage;
    bool m_hostAddressAbsent = false;
    std::optional<QDateTime> m_lastActivityAt;
    std::chrono::nanoseconds m_lastActivityMono{-1};
    int m_connectedClients = 0;
    QStringList m_activeViewerNames;
    std::optional<QDateTime> m_lastNoteReceivedAt;

    QPointer<AppState> m_appState;
    QPointer<CueManager> m_cueManager;
    QList<QMetaObject::Connection> m_subscriptions;

    std::shared_ptr<SerialQueue> m_queue;
    std::unique_ptr<ByteStreamServer> m_server;
    // /api/state's answers on the queue (the newest built and the gate).
    std::shared_ptr<NotesStateLane> m_stateLane;
    // Refusals of the caps and streams given up, in the log.
    std::unique_ptr<HttpIntakeNotices> m_intakeNotices;
    std::unique_ptr<DnsServiceAdvertiser> m_advertiser;
    QString m_discoveryStatus;
    void setDiscoveryStatus(const QString& text);
    // Counts starts, so a late report of a replaced listener is ignored.
    quint64 m_listenerGeneration = 0;
    bool m_listenerRunning = false;
    // An open event stream. A push supersedes the one before it, so a stream
    // has at most one event on its way and keeps only the newest waiting
    // behind it. A stream whose reader has taken nothing for too long has
    // stopped reading and is dropped at a keep-alive: the system's buffers
    // for it stayed full and not one more byte left (a reader that reads,
    // however slowly, or bytes that only wait for the server's own queue,
    // never count).
    struct StreamClient {
        Connection connection{};
        bool inFlight = false;
        QByteArray waiting{};
        // Since when (the keep-alive that first saw it) the stream waits for
        // its reader, and the bytes sent by then.
        struct WaitMark {
            std::uint64_t bytesSent = 0;
            std::chrono::nanoseconds since{0};
        };
        std::optional<WaitMark> waitingForReader{};
    };
    void sendToStream(StreamClient& client, const QByteArray& bytes);
    void streamSendCompleted(const Connection& connection, bool written);
    std::vector<StreamClient> m_sseClients;
    std::unique_ptr<Timer> m_sseHeartbeatTimer;  // keep-alive, while streams exist
    std::unique_ptr<Timer> m_sseHeartbeat;       // the 5-second push
    std::unique_ptr<Timer> m_portWatchdog;
    bool m_ssePendingBroadcast = false;

    QHash<QUuid, WebNoteDraft> m_noteDrafts;
    std::deque<QUuid> m_draftOrder;
    // The repeat window: each id with the turn it came in, and the ids in
    // their order (one forgotten and sent again later stands there twice,
    // only its newest turn counting; the order's length is the bound).
    QHash<QString, quint64> m_seenNoteClientIds;
    std::deque<std::pair<QString, quint64>> m_seenOrder;
    quint64 m_seenTurn = 0;
    // The seen ids whose notes are held in memory, not yet saved, with why:
    // a page that sends one again is told so again.
    struct HeldWhy {
        HeldWhy(QString text = {}, bool disk = false) : why(std::move(text)), onDisk(disk) {}
        QString why;
        bool onDisk = false;
        // The note in the live take, held there in memory until its journal
        // holds it: sent again after its write failed, it is written again.
        std::optional<QUuid> liveNote;
        // That take (takeIdOf) and the note as it holds it: sent again once
        // the take no longer records, the note is answered from what the
        // finished take holds (takePastTakeNote), never held for ever.
        std::optional<QString> take;
        std::optional<NoteEvent> note;
        // Who brought it (its writer's device, whoever sends it again), and
        // the room of the held notes' bytes it holds (heldNoteBytes).
        QString device{};
        qint64 bytes = 0;
        // That room is the stopped takes' (a take no longer recording).
        bool past = false;
    };
    QHash<QString, HeldWhy> m_heldNoteClientIds;
    // The held notes' room (Limits::heldNoteBytes) in all and by device:
    // the take recording's (m_heldRoomTake, none when none records), and
    // apart from it the stopped takes', as large in all, so that one take
    // whose journal hung leaves the next its whole room.
    qint64 m_heldNoteBytes = 0;
    QHash<QString, qint64> m_heldNoteBytesByDevice;
    qint64 m_pastHeldNoteBytes = 0;
    std::optional<QString> m_heldRoomTake;
    // What a note held for its resends costs of that room.
    static qint64 heldNoteCost(const NoteEvent& note);
    // Once the take recording has changed, the entries of the takes that
    // stopped move to the stopped takes' room; past its bound the oldest go
    // (sent again, each is taken as a new note, filed in the take it names).
    void settleHeldRoom();
    // Takes `bytes` of the room (the stopped takes' when `past`) for
    // `device`; false when it is full.
    bool takeHeldRoom(const QString& device, qint64 bytes, bool past = false);
    void giveBackHeldRoom(const QString& device, qint64 bytes, bool past = false);
    // Keeps `why` for `clientId` (only while its id is in the repeat
    // window), in the room its entry holds: the one taken as it came, or
    // taken now for a note it did not hold yet. False, and the id forgotten
    // (a resend is taken as a new note), when no room holds it.
    bool holdClientId(const QString& clientId, HeldWhy why);
    // The entry of `clientId` gone (saved, settled, or its id out of the
    // window), its room given back.
    void dropHeldClientId(const QString& clientId);
    // The ids of crew notes deleted here (their device's id made into
    // crewNoteId), the newest maxDeletedNoteIds.
    QSet<QUuid> m_deletedNotes;
    std::deque<QUuid> m_deletedOrder;
    // The records (their movies' paths, standardizedFilePath) each was
    // deleted from, oldest first, when one was open: only those drop the
    // note as they are opened again. An id with none is deleted from every
    // record.
    QHash<QUuid, QStringList> m_deletedFrom;
    // The deletions whose `kept` waits on the store's write (shared with
    // the waits, which may outlive the server).
    std::shared_ptr<std::atomic<int>> m_deletionsWaitingKept = std::make_shared<std::atomic<int>>(0);
    // Remembered in the user defaults too (the store's writer puts them on
    // disk), and read back as the server is made.
    void restoreDeletedNotes();
    // Puts the deleted ids and their records in the defaults.
    void keepDeletedNotes();
    QHash<QUuid, QList<NoteComment>> m_noteComments;
    // Reset when the stills known change: a note's still is shown once known.
    std::optional<NotesKey> m_lastNotesSignature;
    std::optional<QJsonArray> m_lastNotesPayload;
    QByteArray m_lastNotesBytes;
    mutable std::optional<QString> m_cachedClientStamp;
    // The served state document and when it was built (monotonic).
    std::optional<DocumentParts> m_stateParts;
    QByteArray m_stateReply;  // the whole /api/state answer, head included
    std::chrono::nanoseconds m_statePartsAt{0};
    int m_stateBuildCount = 0;
    QHash<QString, QDateTime> m_presence;
    static constexpr double kPresenceWindow = 15;

    // Still names found by the last scans of the still folders searched
    // now, and each folder's scan: a folder that hangs holds its own scan
    // only (a folder no longer searched is forgotten once its scan ends).
    QSet<QString> m_knownStills;
    std::chrono::nanoseconds m_stillScanAt{-1};
    struct StillScan {
        QSet<QString> names;
        bool running = false;
        bool again = false;
    };
    std::map<QString, StillScan> m_stillScans;
    void scanStillFolder(const QString& folder);
    void updateKnownStills();

    NotesPinGuard m_pinGuard;
    // The PIN was set in this run (not only loaded): its first change starts afresh.
    bool m_pinSetInRun = false;
    // The devices that gave the PIN (cookie), ended when the PIN changes.
    PinSessions m_sessions{QByteArrayLiteral("corvallet_notes_session")};
    QString m_sessionsPin;
    // By connection: the Set-Cookie of the session the right PIN gave the
    // request being answered there, until its answer (or the connection's
    // next request, or its end) takes it. Never logged.
    QHash<quint64, QByteArray> m_sessionGrants;
    // The mesh peers whose relayed note carried the right PIN.
    QSet<QString> m_relayPeerSessions;
    // Counts the PINs this run has had.
    quint64 m_pinEra = 0;
    std::unique_ptr<SecretStore> m_ownSecrets;
    // This computer's names and addresses, lower-case, refreshed off the
    // main thread at each start and watchdog tick.
    LocalHostNames m_hostNames;

    std::function<std::optional<QString>()> m_mediaCueFallbackProvider;
    std::function<std::optional<QByteArray>()> m_showLogoProvider;
    std::function<std::optional<QByteArray>()> m_appIconProvider;
    std::function<NotesChat()> m_chatProvider;
    std::function<QMap<QString, double>()> m_chatReadsProvider;
    std::function<std::optional<QString>()> m_chatPinnedIdProvider;
    std::function<std::optional<QString>()> m_cloudCodeProvider;
    std::function<int()> m_stagePortProvider;
    std::function<QVariantMap()> m_showStateProvider;
    std::function<QList<TimecodeSection>()> m_timecodeSectionsProvider;
    std::function<std::optional<QString>(const QString& code)> m_cloudSnapshotFolder;
    std::function<std::optional<QString>()> m_activeSnapshotFolder;
    TakeNoteFiler m_takeNoteFiler;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTimeUtc(); };
};

}  // namespace corvallet
