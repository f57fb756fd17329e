#pragma once

#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpIntakeLimits.h"
#include "platform/net/LocalHostNames.h"
#include "foundation/Clock.h"
#include "notesserver/NotesPinGuard.h"
#include "notesserver/PinSessions.h"
#include "notesserver/ServerPinKeeper.h"
#include "stagedisplay/StageDisplaySettingsKeys.h"

#include <QByteArray>
#include <QImage>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <limits>
#include <optional>

namespace corvallet {

class AppLogManager;
class ByteStreamConnection;
class HttpIntakeNotices;
struct CustomMessagePreset;
class PortRegistry;
class Scheduler;
class SecretStore;
class SerialQueue;
class UserDefaults;
struct HttpHeadVerdict;
struct HttpRequest;

// The stage display server: the local web server that screens backstage and
// the stage manager's messaging page open in a browser. It serves the pages,
// the show state as JSON and as server-sent events, and takes operator
// messages, show stop, mask and show-state requests. One request per
// connection; the sockets live on the queue "com.corvallet.live", parsing,
// routing and every field here on the main thread.
//
// Any device on the venue network can reach it, so it guards itself beyond
// the minimal protocol: the PIN (when set) on every control route with the
// notes server's per-host attempt limit, refusal of other origins and of
// "Origin: null", a Host check against DNS rebinding, screens identified by a
// cookie that a `cid` parameter cannot use to take over another approved
// screen, a request deadline, caps on connections and streams (events, the
// picture, show audio; in all, per remote address and per IPv6 /64, with a
// network over its fair share giving up its newest stream to a new host, and
// room kept for devices that gave the PIN), an answer that says "This display
// is full" for what the caps refuse, and a bound on the bytes queued for each
// stream (a reader that stops reading is dropped).
class CorvalletLiveServer : public QObject {
    Q_OBJECT

public:
    enum class TitleMode { showName, customText, logo };
    enum class MessageLevel { info, warning, urgent, emergency };

    // The intake's bounds (connections, event streams and requests, in all
    // and per host) and the server's own.
    struct Limits : HttpIntakeLimits {
        Limits()
        {
            maxConnectionsPerHost = 24;
            headerLimit = 16384;
        }
        // Bytes waiting to be written to one event stream; a screen that
        // falls this far behind is dropped and reconnects on its own.
        std::size_t streamQueueLimit = std::size_t(256) << 10;
    };

    struct Options {
        UserDefaults* defaults = nullptr;
        // Keeps the PIN (never the defaults); none: a store of the server's
        // own that lasts as long as the server.
        SecretStore* secrets = nullptr;
        // Timers, the coalesced push and the watchdog; the main thread's in
        // the application, a manual one in tests.
        Scheduler* mainScheduler = nullptr;
        AppLogManager* log = nullptr;
        PortRegistry* ports = nullptr;
        Limits limits;
        // Host field values to accept besides loopback names, numeric
        // addresses and this computer's own names (LocalHostNames).
        std::function<bool(const QString& hostField)> isAllowedHost;
    };

    // The show half of the state document (show name, timecode, cues,
    // recording flags, show-state record), supplied by the application.
    using ShowFieldsProvider = std::function<QJsonObject()>;
    // A phase set through the show-state route: "preshow", "act", "interval",
    // "finished" with number, start (seconds since 1970) and planned
    // duration; none clears the manual phase.
    // What a screen shows, and how it sounds operator messages.
    enum class DisplayContentMode { full, cameraOnly, greenRoom, messagesOnly, cueOnly, clock, countdown };
    enum class DisplaySoundProfile { silent, chime, chimeAndTTS };

    // One screen known to the server, from the first event stream it opened.
    struct StageDisplayClient {
        QString id;
        QString code;  // "1", "2", ...: how the operator tells screens apart
        QString ip;
        QString name;
        QDateTime lastSeen;
        // The server's monotonic time at registration (the roster's 90 s rule).
        std::chrono::nanoseconds registeredAt{0};
        bool connected = false;
        bool directDisplay = false;
        bool approved = false;
        DisplayContentMode contentMode = DisplayContentMode::full;
        DisplaySoundProfile soundProfile = DisplaySoundProfile::silent;
        bool showAudio = false;
        int showVolume = 70;
        bool soundReady = false;
        int audioLatencyMs = 0;
        bool operator==(const StageDisplayClient&) const = default;
    };

    struct ShowPhaseRequest {
        QString phase;
        int number = 1;
        double startedAt = 0;
        std::optional<double> plannedDuration;
    };

    // The display switches, by their document key (also the per-screen
    // override keys and, after "corvallet.live.", their settings keys), in
    // order, with their defaults.
    static const QList<QPair<QString, bool>>& displayFlagSettings();
    // The per-screen text override keys: "titleMode", "customTitleText".
    static const QStringList& displayTextSettings();
    static QString titleModeName(TitleMode mode);
    // Any other text reads as showName.
    static TitleMode titleModeFromName(const QString& name);
    static QString contentModeName(DisplayContentMode mode);
    static std::optional<DisplayContentMode> contentModeFromName(const QString& name);
    static QString soundProfileName(DisplaySoundProfile profile);
    static std::optional<DisplaySoundProfile> soundProfileFromName(const QString& name);
    // "image/png", "image/jpeg", "image/gif" by the first bytes, else
    // "application/octet-stream".
    static QByteArray imageContentType(const QByteArray& bytes);
    // What a logo may be to be stored or served to the screens: a PNG or a
    // JPEG by its signature, at most kMaxLogoBytes long.
    static constexpr qint64 kMaxLogoBytes = 4 * 1024 * 1024;
    static bool isServableLogo(const QByteArray& bytes);

    explicit CorvalletLiveServer(Options options, QObject* parent = nullptr);
    ~CorvalletLiveServer() override;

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
    // A PIN was set but the secret store could not give it back: every
    // control route is refused until a PIN is entered again (or removed).
    bool isPinUnreadable() const;
    // Kept in the secret store under QString::fromLatin1(StageDisplaySettingsKeys::pin). The server requires a new PIN
    // at once, also when the store refuses it (logged).
    void setPin(const QString& pin);
    // Whether the PIN lives in the secret store's fallback file (no secret
    // service answered), for the settings to say so.
    bool isPinKeptInFallbackFile() const;
    // The token the display page of screen `id` carries instead of the PIN:
    // bound to that id (a token offered with another screen's cookie or cid
    // is refused) and to this server's run (a restart makes new ones, and
    // the pages load themselves again). It opens what a display screen does
    // and is never taken as the PIN.
    QString screenToken(const QString& id) const;
    // "#" and six hexadecimal digits; anything else is refused (false) so
    // that nothing but a colour reaches the pages' CSS.
    QString accentHex() const { return m_accentHex; }
    bool setAccentHex(const QString& hex);
    // The display look every screen shows unless it has its own override.
    bool displayFlag(const QString& key) const;
    // Unknown keys change nothing.
    void setDisplayFlag(const QString& key, bool on);
    TitleMode titleMode() const { return m_titleMode; }
    void setTitleMode(TitleMode mode);
    QString customTitleText() const { return m_customTitleText; }
    void setCustomTitleText(const QString& text);
    double uiScale() const { return m_uiScale; }
    // Not above 0 (or not a number) reads as 1.
    void setUIScale(double scale);
    double messageTextScale() const { return m_messageTextScale; }
    // Clamped to 0.5 ... 3.
    void setMessageTextScale(double scale);
    // The display this computer's own live display window is on (0: none).
    int secondaryDisplayID() const { return m_secondaryDisplayID; }
    void setSecondaryDisplayID(int display);

    bool autoAccept() const { return m_autoAccept; }
    // On: every waiting screen is approved and told so (not remembered as
    // approved: switching it off again refuses their control requests).
    void setAutoAccept(bool on);
    const QSet<QString>& approvedIDs() const { return m_approvedIDs; }
    const QSet<QString>& blockedIDs() const { return m_blockedIDs; }
    void approve(const QString& id);
    // Tells the screen it is blocked, then closes its streams and forgets it.
    void block(const QString& id);
    // Approval is not given back.
    void unblock(const QString& id);
    // (id, name) of every blocked screen, by id.
    QList<QPair<QString, QString>> blockedDisplays() const;

    // ---- Per-screen settings (CorvalletLiveScreens.cpp) ---------------------
    // Each is stored at once and told to the screen's open streams as a named
    // event; an id the roster does not list still has its settings stored.
    void identifyDisplay(const QString& id);
    void setDisplayName(const QString& id, const QString& name);
    void setDisplayMode(const QString& id, DisplayContentMode mode);
    void setDisplaySound(const QString& id, DisplaySoundProfile profile);
    void setDisplayShowAudio(const QString& id, bool on);
    // Clamped to 0 ... 100.
    void setDisplayVolume(const QString& id, int percent);
    std::optional<QString> displayTextOverride(const QString& id, const QString& key) const;
    std::optional<bool> displayFlagOverride(const QString& id, const QString& key) const;
    // None removes the override. Keys outside the fixed sets are refused.
    void setDisplayTextOverride(const QString& id, const QString& key, const std::optional<QString>& text);
    void setDisplayFlagOverride(const QString& id, const QString& key, std::optional<bool> on);
    // None or empty bytes remove the screen's own logo.
    void setDisplayLogo(const QString& id, const std::optional<QByteArray>& bytes);
    void resetDisplayOverrides(const QString& id);
    bool displayHasOverrides(const QString& id) const;
    bool displayHasLogo(const QString& id) const;
    // The logo every screen shows by default, and the one this screen shows.
    std::optional<QByteArray> stageLogoData() const;
    std::optional<QByteArray> screenLogoData(const QString& id) const;
    // The document for one screen: its overrides of the switches, the title
    // and the logo applied to `document` in place.
    void applyScreenOverrides(QJsonObject& document, const QString& id) const;

    // ---- Published state --------------------------------------------------
    bool isListening() const { return m_isListening; }
    std::optional<quint16> boundPort() const { return m_boundPort; }
    QString statusMessage() const { return m_statusMessage; }
    // The address set to listen on (not empty) is no address of this
    // computer: the last attempt to bind it found none, so the server
    // listens nowhere while the watchdog retries. Stays through the retries,
    // until a bind succeeds, the address changes or the server is turned off.
    bool isHostAddressAbsent() const { return m_hostAddressAbsent; }
    // The PIN a crew peer sent with a stage message over the mesh: true when
    // it is the stage display's. With no PIN set a peer cannot be told from
    // a stranger on the network, so none is taken. Wrong PINs count like a
    // host's, each peer by its own identity (`peer`); a peer that gave the
    // right PIN holds a session until the PIN changes, and its messages never
    // meet the guard's locks or budget. Each refusal is logged for the
    // operator (at most one line in 15 s).
    bool acceptsPeerPin(const QString& offered, const QString& peer);
    static constexpr int maxPeerSessions = 256;
    // Wrong PINs came from many hosts within the last hour: the attempt
    // limit across hosts is slowing them down (changed() tells).
    bool pinGuessingUnderWay() const;
    int connectedClients() const { return m_connectedClients; }
    // What the caps on connections and streams refused since the listener
    // last started, as the settings tab says it ("12 screens refused: too
    // many from 10.0.0.7"); "" when nothing was. changed() tells, within a
    // second. Each refusal, and each stream a host over its share gave up,
    // is also a warning in the log with the address (a few a minute).
    QString intakeRefusals() const;
    std::optional<QDateTime> lastActivityAt() const { return m_lastActivityAt; }

    // ---- Operator message -------------------------------------------------
    QString operatorMessageText() const { return m_messageText; }
    QString operatorMessageColor() const { return m_messageColor; }
    bool operatorMessageFlashes() const { return m_messageFlashes; }
    MessageLevel operatorMessageLevel() const { return m_messageLevel; }
    bool outputMasked() const { return m_outputMasked; }
    void clearOperatorMessage();
    void showOperatorText(const QString& text, const QString& color, std::optional<double> durationSeconds,
                          bool flashes, std::optional<MessageLevel> level);
    void showStop(const std::optional<QString>& text);
    void setOutputMasked(bool masked);
    // A built-in preset (OperatorMessagePreset); an unknown id changes nothing.
    void applyPreset(const QString& id);
    // As applyPreset, or a clear when it is a toggle preset already showing.
    void togglePreset(const QString& id);
    QString operatorMessagePresetID() const { return m_messagePresetID; }
    // One of the operator's own presets: shown with its text, colour and
    // timeout (not flashing, level info), or cleared when it is the one up.
    void applyCustomPreset(const CustomMessagePreset& preset);
    // Timed messages last at most this long (seconds).
    static constexpr double kMaxMessageSeconds = 7 * 24 * 3600.0;

    static QString levelName(MessageLevel level);
    static std::optional<MessageLevel> levelFromName(const QString& name);

    // ---- Wiring -------------------------------------------------------------
    void setShowFields(ShowFieldsProvider provider) { m_showFields = std::move(provider); }
    // The show's stage logo (the project's custom stage logo, else its show
    // logo); none without one.
    void setStageLogoProvider(std::function<std::optional<QByteArray>()> provider)
    {
        m_stageLogoProvider = std::move(provider);
    }

    // ---- Lifecycle ----------------------------------------------------------
    // Starts the listener when enabled and the 10-second port watchdog.
    void attach();
    void start();
    void stop();
    void portWatchdogTick();
    // A push of the state document to every event stream within 0.2 s.
    void scheduleSSEBroadcast();

    // The state document for no particular screen.
    QJsonObject buildState() const;
    int streamCount() const { return int(m_sseClients.size()); }
    // The roster, in the order screens first registered.
    const QList<StageDisplayClient>& displayClients() const { return m_displayClients; }
    // Unnamed screens that left linger in the roster (the 90 s rule) at most
    // this many of one network (an IPv4 address, an IPv6 /64) at a time.
    static constexpr std::size_t kLingeringScreensPerNetwork = 4;
    void setSoundReady(const QString& id, bool ready);
    // Clamped to 0...10000.
    void setAudioLatency(const QString& id, qint64 milliseconds);

    // ---- Programme picture (CorvalletLiveMJPEG.cpp) -------------------------
    // One programme frame, on the thread that delivers frames, with that
    // thread's monotonic time. Encoded at most once per interval (1/15 s
    // while screens watch, 1.5 s while only warm) to a JPEG of at most 720
    // lines, here on the frame thread; the bytes are shared by every reader.
    void previewFrame(const QImage& frame, std::chrono::nanoseconds monotonicNow);
    // Whether a frame at this time would be encoded: callers test it before
    // they convert a frame to an image. Any thread.
    bool wantsPreviewFrame(std::chrono::nanoseconds monotonicNow) const;
    // The picture rate follows this computer's load (CorvalletLiveStreamLevel.cpp):
    // every 5 s `cpuPercent` is read (none: the reader's source is gone, the
    // tick does nothing); a busy reading (above 75 %) drops one level at once,
    // three calm ones in a row (below 55 %) climb one. Levels 0 to 4 give
    // 15, 10, 5, 5 and 5 pictures a second. Main thread.
    void startQualityTimer(std::function<std::optional<double>()> cpuPercent);
    void adjustStreamLevel(double cpuPercent);
    int streamLevelIndex() const { return m_streamLevelIndex; }
    int headroomTicks() const { return m_headroomTicks; }
    bool qualityTimerRunning() const { return m_qualityWork.isPending(); }
    std::chrono::nanoseconds previewFrameInterval() const { return std::chrono::nanoseconds(m_previewIntervalNs.load()); }
    // How frame threads reach the server: they hold this and lock it while
    // they use the server, which clears it (under the lock) as it goes, so a
    // frame on its way never touches a server that is gone.
    struct FrameEntry {
        std::mutex mutex;
        CorvalletLiveServer* server = nullptr;
    };
    std::shared_ptr<FrameEntry> frameEntry() const { return m_frameEntry; }
    // The same for the audio thread, apart from the frames' so that a frame
    // being encoded never holds up a buffer of sound.
    std::shared_ptr<FrameEntry> audioEntry() const { return m_audioEntry; }
    // The programme picture comes from NDI (else from the camera); set by
    // the wiring when the choice changes, read on the frame threads.
    std::atomic<bool> programSourceIsNDI{false};
    int pictureStreamCount() const { return int(m_mjpegClients.size()); }
    std::optional<QDateTime> lastVideoFrameAt() const { return m_lastVideoFrameAt; }
    // The "--frame" part of one image.
    static QByteArray mjpegPart(const QByteArray& jpeg);

    // ---- Show audio (CorvalletLiveAudio.cpp) --------------------------------
    // One buffer of the show-audio device, on the audio thread: mixed to
    // mono, 16-bit, and sent as one binary WebSocket frame to every screen
    // listening on /audio.ws. Nothing is computed while none listens.
    void feedShowAudio(const QList<QList<float>>& channels, double sampleRate);
    // Whether any screen listens: a feeder tests it before it copies a buffer.
    bool hasShowAudioListeners() const { return m_hasAudioClients.load(std::memory_order_relaxed); }
    int audioClientCount() const;
    // The rate (u32 little-endian) and the mono samples (s16 little-endian);
    // none for a rate that is not a finite number within 32 bits.
    static std::optional<QByteArray> audioPayload(const QList<QList<float>>& channels, double sampleRate);
    // One unmasked, final binary frame.
    static QByteArray webSocketBinaryFrame(const QByteArray& payload);

signals:
    void changed();
    // A screen asked for a show phase (none: back to no phase).
    void showPhaseRequested(const std::optional<corvallet::CorvalletLiveServer::ShowPhaseRequest>& request);
    // An operator message went up on the screens (`presetID` empty for a
    // message typed or sent from outside).
    void operatorMessageShown(const QString& text, const QString& presetID);

private:
    using Connection = std::shared_ptr<ByteStreamConnection>;
    struct SSEClient {
        QString id;
        Connection connection;
    };
    struct Identity {
        QString id;
        bool isNew = false;
    };

    void loadPin();
    void loadSettings();
    void loadScreenSettings();
    void storeScreenSettings(const char* key);
    void storeApprovals();
    // "event: <name>\ndata: <data>\n\n" on every open stream of the screen.
    void sendDisplayEvent(const QString& id, const QString& name, const QString& data);
    void sendNamedEvent(const Connection& connection, const QString& name, const QString& data);
    void pushDisplayState(const QString& id);
    StageDisplayClient* rosterEntry(const QString& id);
    // Marks records connected or not, and forgets unnamed screens gone for
    // more than 90 seconds since they registered.
    void refreshDisplayPresence();
    std::chrono::nanoseconds monotonicNow() const;
    void setStatusMessage(const QString& text);
    void handleListenerState(const ByteStreamServer::ListenerState& state, quint64 generation);
    void dropConnection(const Connection& connection);
    void recountClients();
    void logError(const QString& text);

    // HTTP (CorvalletLiveServerHttp.cpp)
    void handleRequest(const Connection& connection, const QByteArray& buffer);
    void route(const Connection& connection, const HttpRequest& request);
    // The refusals every request meets first, in order: another origin,
    // another host name, a blocked screen, another screen's token. True when
    // the request passed them (`identity` then names the screen it speaks
    // for); else it was answered.
    bool passesGate(const Connection& connection, const HttpRequest& request, Identity& identity);
    // The head of a request whose body is still to come (the PIN form's
    // post): refused now for whatever its body cannot change, or let its
    // body come, kept when the head shows a session or the right PIN.
    HttpHeadVerdict judgeHead(const Connection& connection, const HttpRequest& head);
    Identity identify(const Connection& connection, const HttpRequest& request) const;
    // How a stream of this request counts against the caps: a session's (a
    // browser that gave the PIN, this computer's own display window, or a
    // screen the crew set up: approved in the application, or opened with
    // the PIN since it was set) takes the room kept for sessions.
    ByteStreamConnection::StreamClaim streamClaim(const HttpRequest& request, const Identity& identity) const;
    // The screen its own cookie names is opened with the PIN (its browser
    // holds a session, or gave the PIN with this request): remembered as one
    // the crew set up, until the PIN changes or the screen is blocked.
    void rememberPinScreen(const HttpRequest& request, const Identity& identity);
    static constexpr qsizetype kMaxPinScreens = 256;
    // The answer to a stream or a connection the caps had no room for.
    static QByteArray fullReply();
    bool hostIsAllowed(const QString& hostField) const;
    bool isApproved(const QString& id) const;
    // Answers (and returns false) when the PIN is set and not given right,
    // or set but unreadable; `asPage`: the refusal of a wrong or missing PIN
    // is the PIN form (for a browser) instead of text.
    // A request with a valid session cookie passes without a PIN; one whose
    // PIN is right (header, query or form) gets a session when
    // `givesSession`: the answer to it carries the cookie
    // (withGrantedSession).
    bool checkPin(const Connection& connection, const HttpRequest& request, bool asPage = false,
                  bool givesSession = true);
    // `reply` (a whole HTTP reply) with the Set-Cookie of the session the
    // request on `connection` was given, which it takes; as it was when
    // none.
    QByteArray withGrantedSession(const Connection& connection, QByteArray reply);
    // A field of an application/x-www-form-urlencoded body; "" when none.
    static QString formField(const HttpRequest& request, const QString& name);
    // Tells the log and the settings tab (changed()) when guessing starts or
    // stops.
    void notePinGuessing();
    void logRefusedControl(const QString& path, const QString& id);
    void sendText(const Connection& connection, int status, const QByteArray& body,
                  const QList<QPair<QByteArray, QByteArray>>& extra = {});
    void sendJson(const Connection& connection, const QJsonObject& document);
    void touchActivity();

    // State, events and messages (CorvalletLiveServerState.cpp)
    void openEventStream(const Connection& connection, const QString& id, ByteStreamConnection::StreamClaim claim);
    void sendStateEvent(const Connection& connection);
    void broadcastState();
    void handleMessageRequest(const Connection& connection, const HttpRequest& request);
    void handleShowStateRequest(const Connection& connection, const HttpRequest& request);
    void armMessageExpiry();
    void setMessageExpiry(std::optional<double> seconds);

    // Picture stream (CorvalletLiveMJPEG.cpp)
    void openMJPEGStream(const Connection& connection, ByteStreamConnection::StreamClaim claim);
    void deliverPreviewJPEG(const QByteArray& jpeg, bool real);
    void sendPart(const Connection& connection, const QByteArray& part);
    void previewFallbackTick();
    void updatePictureClients();
    static QByteArray noCameraJPEG();

    // Show-audio relay (CorvalletLiveAudio.cpp)
    void acceptAudioSocket(const Connection& connection, const HttpRequest& request,
                           ByteStreamConnection::StreamClaim claim);
    void watchAudioClient(const Connection& connection, std::shared_ptr<QByteArray> pending);
    void removeAudioClient(const Connection& connection);

    Options m_options;
    std::unique_ptr<SecretStore> m_ownSecrets;
    std::unique_ptr<SerialQueue> m_queue;
    LocalHostNames m_hostNames;
    std::unique_ptr<ByteStreamServer> m_server;
    std::unique_ptr<HttpIntakeNotices> m_intakeNotices;

    bool m_enabled = false;
    int m_port = 8080;
    QString m_hostAddress;
    std::unique_ptr<ServerPinKeeper> m_pin;
    // The key of the screens' tokens: random, made anew for each server.
    QByteArray m_screenTokenKey;
    QString m_accentHex = QStringLiteral("#ff9f2d");
    bool m_autoAccept = true;
    QHash<QString, bool> m_displayFlags;
    TitleMode m_titleMode = TitleMode::showName;
    QString m_customTitleText;
    double m_uiScale = 1.0;
    double m_messageTextScale = 1.0;
    int m_secondaryDisplayID = 0;
    QHash<QString, QString> m_clientNames;
    QHash<QString, QString> m_clientModes;
    QHash<QString, QString> m_clientSounds;
    QHash<QString, bool> m_clientShowAudio;
    QHash<QString, int> m_clientVolumes;
    QHash<QString, QHash<QString, QString>> m_clientOverridesStr;
    QHash<QString, QHash<QString, bool>> m_clientOverridesBool;
    QHash<QString, QByteArray> m_clientLogos;
    QSet<QString> m_approvedIDs;
    QSet<QString> m_blockedIDs;

    bool m_isListening = false;
    std::optional<quint16> m_boundPort;
    QString m_statusMessage;
    bool m_hostAddressAbsent = false;
    int m_connectedClients = 0;
    std::optional<QDateTime> m_lastActivityAt;
    std::chrono::nanoseconds m_lastActivityMono{-1};
    std::chrono::nanoseconds m_lastRefusalLog{std::chrono::nanoseconds::min()};
    std::chrono::nanoseconds m_lastPeerRefusalLog{std::chrono::nanoseconds::min()};
    quint64 m_listenerGeneration = 0;
    bool m_listenerRunning = false;

    QList<SSEClient> m_sseClients;
    bool m_ssePendingBroadcast = false;
    DelayedWork m_broadcastWork;
    DelayedWork m_watchdog;
    DelayedWork m_expiryWork;

    QString m_messageText;
    QString m_messagePresetID;
    QString m_messageColor = QStringLiteral("#ff4545");
    bool m_messageFlashes = false;
    MessageLevel m_messageLevel = MessageLevel::info;
    std::optional<std::chrono::nanoseconds> m_messageExpiry;
    bool m_outputMasked = false;
    ShowFieldsProvider m_showFields;

    NotesPinGuard m_pinGuard;
    // The browsers (cookie) and crew peers (identity) that gave the PIN,
    // ended when the PIN changes.
    PinSessions m_sessions{QByteArrayLiteral("corvallet_live_session")};
    QSet<QString> m_peerSessions;
    // The screens opened with the PIN (rememberPinScreen).
    QSet<QString> m_pinScreens;
    QString m_sessionsPin;
    // The Set-Cookie of the session the right PIN gave the request being
    // routed, on its connection, until that request's answer takes it (or
    // its routing ends). Never logged.
    struct SessionGrant {
        quint64 connection = 0;
        QByteArray setCookie;
    };
    std::optional<SessionGrant> m_sessionGrant;

    QList<StageDisplayClient> m_displayClients;
    int m_codeCounter = 0;
    void registerScreen(const QString& id, const QString& ip);
    static void watchForClose(const Connection& connection);

    QList<Connection> m_mjpegClients;
    // Readers with a part in flight: a slow screen gets no second part
    // until its first is out, so nothing piles up for it.
    QSet<quint64> m_mjpegBusy;
    QByteArray m_latestJPEG;
    bool m_latestJPEGIsReal = false;
    std::optional<QDateTime> m_lastVideoFrameAt;
    DelayedWork m_fallbackWork;
    // Read on the frame thread.
    std::atomic<bool> m_hasMJPEGClients{false};
    std::atomic<bool> m_keepWarm{false};
    std::atomic<std::int64_t> m_previewIntervalNs{66'666'667};
    int m_streamLevelIndex = 0;
    int m_headroomTicks = 0;
    DelayedWork m_qualityWork;
    std::atomic<std::int64_t> m_lastPreviewNs{std::numeric_limits<std::int64_t>::min()};

    // Guards the relay list, which the audio thread, the queue and the main
    // thread all touch; held only to copy or change it.
    std::shared_ptr<FrameEntry> m_frameEntry = std::make_shared<FrameEntry>();
    std::shared_ptr<FrameEntry> m_audioEntry = std::make_shared<FrameEntry>();
    mutable std::mutex m_audioMutex;
    QList<Connection> m_audioClients;
    std::atomic<bool> m_hasAudioClients{false};
    std::function<std::optional<QByteArray>()> m_stageLogoProvider;
};

}  // namespace corvallet
