#pragma once

#include "foundation/Clock.h"
#include "links/QLabEventHandling.h"
#include "model/CueEvent.h"
#include "model/QLabRunningCue.h"
#include "platform/net/UdpMainHandOver.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace corvallet {

class UdpReaderLosses;

class OSCMessageView;
class SecretStore;
class SerialQueue;
class Timer;
class UdpConnection;
class UserDefaults;

// The application's client of QLab. One link follows one QLab workspace on
// one computer over OSC on UDP: commands go to QLab's port (53000), replies
// and pushed events come back to a reply port of this computer (53001) or to
// the send connection's own port. The link keeps the cues that run in the
// workspace (runningCues), tells its delegate every start and stop, and fires
// recorded cues back to QLab behind the output gate.
//
// The main link (built once by the application) owns up to three extra
// instances for shows that run QLab on several computers; all share the main
// link's reply listener, and each reply goes to the link whose computer sent
// it (QLabReplySource).
//
// Threads: all state is read and written on the main thread. Network
// callbacks run on the link's queues ("com.corvallet.qlab.send", and on the
// main link "com.corvallet.qlab.recv") and hand their effect to the main
// thread. Timers run on the given main-thread scheduler.
//
// Settings live in the defaults under the link's storage key; the workspace
// passcode lives in the secret store only (never in the defaults, so never in
// a settings export). A link is off until the user switches it on.
class QLabManager : public QObject {
    Q_OBJECT
public:
    // What the application lends every link; shared by the main link and its
    // extra instances. Everything optional: a missing hook does nothing.
    struct Services {
        // level ("INFO", "WARN", "ERROR"), category, message.
        std::function<void(const QString&, const QString&, const QString&)> log;
        // kind ("warning", "error"), category, message.
        std::function<void(const QString&, const QString&, const QString&)> telemetry;
        std::function<void(const QString& event, const QVariantMap& properties)> analytics;
        // The output audit trail: target, detail, sent.
        std::function<void(const QString&, const QString&, bool)> audit;
        // This computer's interface addresses; none: listNetworkInterfaces().
        std::function<QSet<QString>()> localAddresses;
        // The wall clock for cue start times; none: the system's.
        std::function<QDateTime()> wallClock;
    };

    static constexpr quint16 defaultQLabPort = 53000;
    static constexpr quint16 defaultReplyPort = 53001;
    static constexpr int maxLinks = 4;

    // The main link: storage key "corvallet.qlab", no instance ID, no parent.
    QLabManager(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler, QObject* parent = nullptr);
    ~QLabManager() override;

    // --- settings (each setter writes at once; none reconnects) ---
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    const QString& host() const { return m_host; }
    void setHost(const QString& host);
    quint16 qlabPort() const { return m_qlabPort; }
    void setQLabPort(int port);
    quint16 replyPort() const { return m_replyPort; }
    void setReplyPort(int port);
    // From the secret store.
    const QString& passcode() const { return m_passcode; }
    // The passcode is read from the secret store on its queue as the link is
    // made; until it has arrived (or one was set) it reads empty, and a
    // connect waits for it.
    bool isPasscodeKnown() const { return m_passcodeKnown; }
    void setPasscode(const QString& passcode);
    // Whether the passcode lives in the secret store's fallback file (no
    // secret service answered), for the settings to say so.
    bool isPasscodeKeptInFallbackFile() const;
    const QString& label() const { return m_label; }
    void setLabel(const QString& label);
    const QString& preferredWorkspace() const { return m_preferredWorkspace; }
    void setPreferredWorkspace(const QString& name);
    bool showRemainingTime() const { return m_showRemainingTime; }
    void setShowRemainingTime(bool on);

    const QString& storageKey() const { return m_storageKey; }
    const QString& instanceID() const { return m_instanceID; }
    QLabManager* parentLink() const { return m_parent; }
    QLabManager& mainLink() { return m_parent ? *m_parent : *this; }

    // --- published state ---
    const std::vector<QLabManager*>& extraInstances() const { return m_extraInstanceViews; }
    const QStringList& offeredWorkspaces() const { return m_offeredWorkspaces; }
    bool isConnected() const { return m_isConnected; }
    bool canView() const { return m_canView; }
    bool canEdit() const { return m_canEdit; }
    bool canControl() const { return m_canControl; }
    const QString& accessSummary() const { return m_accessSummary; }
    const QString& statusMessage() const { return m_statusMessage; }
    const QString& workspaceName() const { return m_workspaceName; }
    const QString& workspaceID() const { return m_workspaceID; }
    const QList<QLabRunningCue>& runningCues() const { return m_runningCues; }
    const std::optional<QDateTime>& lastActivityAt() const { return m_lastActivityAt; }
    bool isPanicking() const { return m_isPanicking; }
    bool authFailed() const { return m_authFailed; }
    int handshakeAttempts() const { return m_handshakeAttempts; }
    bool hasSendConnection() const { return m_sendConn != nullptr; }
    // What QLab sends back to the port the link sends from may wait this
    // many datagrams for the main thread; the rest is dropped and said.
    static constexpr std::size_t kOwnPortShare = 256;
    // Main link: why the reply listener is not usable.
    const std::optional<QString>& listenerError() const { return m_listenerError; }
    // Main link: the bound reply port once the listener is ready (0 before).
    quint16 listeningReplyPort() const;
    // Main link: live reply flows.
    // Datagrams dropped: undecodable as OSC.
    quint64 droppedReplyCount() const { return m_droppedReplies; }

    // --- hooks (setting one on a link sets it on its extra instances too) ---
    void setDelegate(std::weak_ptr<QLabEventHandling> delegate);
    void setCanFireCue(std::function<bool()> gate);
    void setOnPanic(std::function<void()> hook);
    // Asked before a test start or stop (which pass the output gate's arming
    // switch): false keeps them in, as during a locked show recording.
    void setTestCommandGate(std::function<bool()> gate);
    // On the main link; shared with every extra instance.
    void setServices(Services services);

    // --- operations (main thread) ---
    void connectLink();
    void disconnectLink();
    QLabManager* addInstance();
    void removeInstance(QLabManager* instance);
    QLabManager* instanceFor(const std::optional<QString>& instanceID, const std::optional<QString>& instanceLabel);
    QList<QLabRunningCue> allRunningCues() const;
    bool anyConnected() const;
    std::optional<QString> trimmedLabel() const;
    void markActivity();

    // Commands (fire-back and the new-show wizard's test). fireCue and the
    // starts say whether the command went out: false when no link is set up
    // for the cue's instance, the gate refuses or the address part is not safe.
    bool fireCue(const CueEvent& cue);
    bool startCueByNumber(const QString& number);
    bool startCueByID(const QString& uniqueID);
    void testStartCue(const QString& number);
    void stopCueByNumber(const QString& number);
    void requestCueName(const QString& uniqueID);
    void pollRunningCuesSoon();
    void subscribeToEvents();

    // One received datagram for this link (the reply router).
    void routeReply(const QByteArray& datagram);

    // Pure helpers.
    static std::optional<int> chooseWorkspaceIndex(const QStringList& names, const QString& preferred);
    static std::set<QString> parseAccessLevel(const QString& text);
    static QString summarizeAccess(const std::set<QString>& rights);
    static QString cleanCueName(const QString& name, const QString& uniqueID);
    static std::optional<double> numericReplyValue(const OSCMessageView& reply);
    static const QColor& accentColor();

    // Timer periods.
    static constexpr std::chrono::milliseconds pollInterval{180};
    static constexpr std::chrono::seconds handshakeInterval{3};
    static constexpr std::chrono::seconds keepAliveInterval{30};
    static constexpr std::chrono::seconds staleCueAge{8};

signals:
    // Any published property of this link or of one of its extra instances.
    void changed();

private:
    QLabManager(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler, QString storageKey, QString instanceID,
                QLabManager* parentLink);

    void readSettings();
    void passcodeRead(const std::optional<QString>& kept);
    void changedState() { emit changed(); }
    void logLine(const QString& level, const QString& message, bool telemetry = false);
    void audit(const QString& detail);
    QString prefix() const;
    void send(const QByteArray& datagram);
    void sendAddress(const QString& address);
    QSet<QString> gatherLocalAddresses() const;
    QDateTime wallNow() const;
    std::chrono::nanoseconds monoNow() const;
    void writeInstanceIDs();
    void removeRunningCueAt(int index);
    int indexOfRunningCue(const QString& id) const;

    // Transport.
    void openSendConnection();
    void handleSendState(quint64 generation, int state, const QString& error);
    void ensureReplyListener();
    void startReplyListener();
    void handleListenerState(quint64 generation, int state, const QString& error);
    void stopReplyListening();
    quint16 replyListeningPort() const;
    void handleInboundReply(const QByteArray& datagram, const QString& senderAddress, quint16 senderPort);
    void dispatchReply(const QByteArray& datagram, const QString& sourceAddress, const QString& sourceText);
    void logUnexpectedReplySource(const QString& sourceText, const QString& hosts);
    void releaseReplyListenerIfUnused();
    void sendHandshake();
    void startHandshakeTimer();
    void handshakeTick();
    void startKeepAliveTimer();
    void keepAliveTick();

    // Router and polling.
    void handleStopAll(const QString& address);
    void startPollTimer();
    void pollTick();
    bool canSendPart(const QString& part, const QString& what);

    // Workspace and access.
    void handleWorkspacesReply(const OSCMessageView& reply);
    void handleConnectReply(const OSCMessageView& reply);
    void didConnect(const std::set<QString>& rights);

    // Running cues.
    void handleCueStartEvent(const OSCMessageView& reply);
    void handleCueStopEvent(const OSCMessageView& reply);
    void handleRunningCuesReply(const OSCMessageView& reply);
    void handleCueIDReply(const OSCMessageView& reply, const QString& address);
    void handleCueTimeReply(const OSCMessageView& reply, const QString& address);
    void scheduleDelayedFinish(const QString& uniqueID);
    void sendTimingRequests(const QString& number);
    std::shared_ptr<QLabEventHandling> delegate() const { return m_delegate.lock(); }

    UserDefaults& m_defaults;
    SecretStore& m_secrets;
    Scheduler& m_scheduler;
    const QString m_storageKey;
    const QString m_instanceID;
    QLabManager* const m_parent;
    std::shared_ptr<Services> m_services;

    // Settings.
    bool m_enabled = false;
    QString m_host;
    quint16 m_qlabPort = defaultQLabPort;
    quint16 m_replyPort = defaultReplyPort;
    QString m_passcode;
    bool m_passcodeKnown = false;
    // connectLink() was asked for before the passcode was known.
    bool m_connectWhenPasscodeKnown = false;
    QString m_label;
    QString m_preferredWorkspace;
    bool m_showRemainingTime = false;

    // Extra instances (main link only), in the order the user added them.
    std::vector<std::unique_ptr<QLabManager>> m_extraInstances;
    std::vector<QLabManager*> m_extraInstanceViews;

    // Published state.
    QStringList m_offeredWorkspaces;
    bool m_isConnected = false;
    bool m_canView = false;
    bool m_canEdit = false;
    bool m_canControl = false;
    QString m_accessSummary;
    QString m_statusMessage;
    QString m_workspaceName;
    QList<QLabRunningCue> m_runningCues;
    std::optional<QDateTime> m_lastActivityAt;
    std::optional<std::chrono::nanoseconds> m_lastActivityMono;
    bool m_isPanicking = false;

    // Hooks.
    std::weak_ptr<QLabEventHandling> m_delegate;
    std::function<bool()> m_canFireCue;
    std::function<void()> m_onPanic;
    std::function<bool()> m_testCommandGate;

    // Link state.
    QString m_workspaceID;
    bool m_authFailed = false;
    int m_handshakeAttempts = 0;
    std::unique_ptr<SerialQueue> m_sendQ;
    std::unique_ptr<SerialQueue> m_recvQ;  // main link only
    std::unique_ptr<UdpConnection> m_sendConn;
    quint64 m_sendGeneration = 0;
    std::unique_ptr<Timer> m_pollTimer;
    std::unique_ptr<Timer> m_keepAliveTimer;
    std::unique_ptr<Timer> m_handshakeTimer;
    int m_pollCounter = 0;
    quint64 m_droppedReplies = 0;

    // Reply listener (main link only): subscribed to the port itself, it
    // follows no sender, so no number of senders or ports fills a list.
    struct ReplyListening;
    std::shared_ptr<ReplyListening> m_replyListening;
    quint64 m_listenerGeneration = 0;
    std::optional<QString> m_listenerError;
    QSet<QString> m_localIPs;
    std::optional<std::chrono::nanoseconds> m_lastUnexpectedSourceLog;
    // The reply listener's datagrams on their way to the main thread, one
    // share per sending host (UdpMainHandOver), made with the listener.
    struct InboundReply {
        QByteArray datagram;
        QString senderAddress;
        quint16 senderPort = 0;
    };
    std::shared_ptr<UdpMainHandOver<InboundReply>> m_replyHandOver;
    // What the reply port's reader or the system dropped, said with the sender.
    std::shared_ptr<UdpReaderLosses> m_replyLosses;
    // What comes back to the send connection's own port on its way to the
    // main thread, kOwnPortShare at most (made with the connection).
    std::shared_ptr<UdpMainHandOver<QByteArray>> m_ownPortHandOver;
    void stopOwnPortHandOver();
};

}  // namespace corvallet
