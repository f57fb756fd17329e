#pragma once

#include "shared-client/ChatMessage.h"
#include "shared-client/PeerChatMesh.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace corvallet {

class LogRateLimiter;
class UserDefaults;

// The show chat on this computer: the message list (the last six hours and
// at most the newest kMaxMessages, oldest first, found by id through an
// index), the read marks and the pinned message, and the operations
// that change them. The operator's panel, the crew pages of the live notes
// server and the cloud path all meet here. Every change raises `chatSeq`, so
// a reader compares one number to see that something changed. Nothing is
// written to disk: the list lives in memory. Main thread only.
class ChatManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool chatEnabled READ chatEnabled WRITE setChatEnabled NOTIFY chatEnabledChanged)
    Q_PROPERTY(bool storeEnabled READ storeEnabled WRITE setStoreEnabled NOTIFY storeEnabledChanged)
    Q_PROPERTY(int chatSeq READ chatSeq NOTIFY chatChanged)

public:
    using Message = CorvalletKit::ChatMessage;

    // The operator's role text for messages sent from this computer.
    static constexpr const char* kAuthorRoleKey = "author.role";
    // Messages older than this (seconds) are dropped.
    static constexpr double kExpirySeconds = 21600;
    // Messages held at most; the oldest go first. A crew page shows the
    // newest 120, and a post costs the same however long the show ran.
    static constexpr int kMaxMessages = 500;
    // What one message may carry, on every path (the operator, the crew
    // pages, the mesh, the cloud): longer names, roles and bodies are cut,
    // a longer id is no id. At most kMaxReadMarks readers are remembered;
    // past that the longest-silent one goes.
    static constexpr int kMaxNameLength = 60;
    static constexpr int kMaxRoleLength = 80;
    static constexpr int kMaxBodyLength = 2000;
    static constexpr int kMaxIdLength = 64;
    static constexpr int kMaxReadMarks = 500;
    // Names one message keeps: acknowledgements, reactions (kinds, each at
    // most kMaxReactionLength long, and names per kind). Past a cap a new
    // name or kind is not taken; the first ones stay.
    static constexpr int kMaxAcks = 200;
    static constexpr int kMaxReactionKinds = 16;
    static constexpr int kMaxReactionLength = 16;
    static constexpr int kMaxReactors = 200;
    // The message within the caps; none when its id is empty or too long.
    static std::optional<Message> capped(Message message);
    // Whether the body addresses `name`'s first name or `department` as a
    // whole @mention token (case-insensitive): "@alex" does not reach "Al".
    static bool mentions(const QString& body, const QString& name, const QString& department);

    struct RecordingStamp {
        QString id;
        double videoT = 0;
    };

    // One answer of the cloud path: messages in the service's order, read
    // marks, and the pinned message (none: nothing is pinned).
    using CloudBatch = CorvalletKit::ChatFetchResult;
    using CloudFetchDone = std::function<void(std::optional<CloudBatch>)>;
    // How often the cloud path is asked for news, in milliseconds; while the
    // realtime channel is connected its "chat" events prompt a poll at once
    // and the timer only asks every kCloudPollRealtimeIntervalMs.
    static constexpr int kCloudPollIntervalMs = 1000;
    static constexpr int kCloudPollRealtimeIntervalMs = 5000;

    explicit ChatManager(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    // The bound on held messages (kMaxMessages unless a test sets fewer).
    void setMessageLimit(int limit);
    int messageLimit() const { return m_messageLimit; }
    ~ChatManager() override;

    // ---- Published state ---------------------------------------------------
    const QList<Message>& messages() const { return m_messages; }
    bool chatEnabled() const { return m_chatEnabled; }
    void setChatEnabled(bool on);
    bool storeEnabled() const { return m_storeEnabled; }
    void setStoreEnabled(bool on);
    int chatSeq() const { return m_chatSeq; }
    const QHash<QString, double>& reads() const { return m_reads; }
    const std::optional<QString>& pinnedId() const { return m_pinnedId; }

    // ---- Operations ----------------------------------------------------------
    // The operator's message from the chat panel.
    void send(const QString& body, bool needsAck, bool isAlert);
    // A crew member's message from the live notes server; the role falls back
    // to `fallbackRole` (the department text the page sent). A repeated id is
    // ignored, so a client that posts twice does not duplicate its message.
    void postCrewMessage(const std::optional<QString>& id, const QString& authorName, const QString& authorRole,
                         const QString& fallbackRole, const QString& body, bool needsAck);
    void acknowledge(const QString& messageId, const QString& name);
    void setPinned(const QString& messageId, bool pinned);
    void toggleReaction(const QString& messageId, const QString& emoji, const QString& name);
    void markRead(const QString& name, double epoch);

    std::optional<Message> pinnedMessage() const;
    int seenByCount(const Message& message) const;
    QList<Message> messagesForRecording(const QString& recordingId) const;

    // Adds a message unless one with its id is held; `broadcast` also hands
    // it to the peer mesh when one runs.
    void appendMessage(const Message& message, bool broadcast);
    void pruneExpired();

    // The take identity of a recording started at `startEpoch`: the shortest
    // decimal text that reads back as the same number, with at least one
    // digit after the point ("1000.25", "1000.0").
    static QString recordingIdText(double startEpoch);

    // ---- Peer mesh -------------------------------------------------------------
    // The name this computer joins the mesh under: "Corvallet on <host name>".
    static QString meshDisplayName();
    // Starts the mesh while chat is on (one at a time), stops and drops it
    // when chat is off. Runs at every assignment of the chat switch.
    void updateMesh();
    // Makes a mesh with the mesh factory, connects its callbacks and starts it.
    void startMesh();
    // A message a peer sent: stored once, as a plain message, and relayed to
    // the cloud while the cloud path is active. One whose time is no date
    // (ChatMessage::isMessageTime) is refused with a log line.
    void receiveMeshMessage(const CorvalletKit::ChatMessage& message);
    // The whole list, as plain messages, for a peer that joins.
    QList<CorvalletKit::ChatMessage> historyForMesh() const;
    // Hands a stage message to the peers while the mesh runs.
    void meshSendStageMessage(const QVariantMap& message);
    bool meshRunning() const { return bool(m_mesh); }
    // Connected peers; none while no mesh runs.
    std::optional<int> meshPeerCount() const;
    // What travels over the mesh: the message's own fields, and its
    // acknowledgement request only when `withAck` (a new message, not history).
    static CorvalletKit::ChatMessage meshForm(const Message& message, bool withAck);

    // ---- Cloud path ----------------------------------------------------------
    // Starts the repeating poll (once; later calls change nothing).
    void startCloudPolling();
    // One turn of the poll timer: drops expired messages and polls when due
    // (every turn, or every 5 s while the realtime channel is connected).
    void cloudPollTick();
    // One poll: while chat is on, the cloud path is active and `cloudFetch`
    // can fetch, asks for what came after `cloudCursor` and merges the answer.
    // A poll still waiting for its answer makes this one do nothing.
    void pollCloud();
    // Merges one cloud answer: messages by id (a "local-" echo is replaced by
    // the cloud's copy of the same author and text), later read marks, the
    // pin, and the cursor moved to the batch's newest message. A message
    // whose time is no date is refused with a log line.
    void mergeCloudBatch(const CloudBatch& batch);
    // The UTC time of the newest message of the last answer that had any,
    // as "yyyy-MM-ddThh:mm:ssZ".
    const std::optional<QString>& cloudCursor() const { return m_cloudCursor; }

    // ---- Services of the owner (set by the start-up wiring; all optional) -----
    // The operator's name on messages sent from this computer (the computer's
    // name, AppInfo::computerName, while none is set).
    void setLocalAuthorName(std::function<QString()> name) { m_localAuthorName = std::move(name); }
    // The operator's name; empty while none is set.
    QString localAuthorName() const { return m_localAuthorName ? m_localAuthorName() : QString(); }
    // The take a message sent now belongs to (none while nothing records).
    void setRecordingStamp(std::function<std::optional<RecordingStamp>()> stamp) { m_recordingStamp = std::move(stamp); }

    // What the cloud path is asked for; every member is optional.
    struct CloudLink {
        std::function<bool()> active;
        // Whether the cloud's realtime channel is connected (its events prompt polls).
        std::function<bool()> realtimeConnected;
        std::function<void(const Message&)> send;
        // Asks the cloud for news after the cursor; `done` is called once, on
        // the main thread, with none when the cloud gave nothing usable.
        std::function<void(const std::optional<QString>& cursor, CloudFetchDone done)> fetch;
        std::function<void(const QString& id, const QString& name)> ack;
        std::function<void(const QString& id, bool pinned)> pin;
        std::function<void(const QString& id, const QString& emoji, const QString& name)> react;
        std::function<void(const QString& name, double epoch)> read;
    };
    void setCloudLink(CloudLink link) { m_cloud = std::move(link); }
    // Whether the cloud path is active (false while no link says so).
    bool cloudActive() const { return m_cloud.active && m_cloud.active(); }

    // Makes a new, stopped peer mesh; none (or no factory) means no mesh.
    using MeshFactory = std::function<std::shared_ptr<CorvalletKit::PeerChatMesh>()>;
    void setMeshFactory(MeshFactory factory) { m_makeMesh = std::move(factory); }
    bool hasMeshFactory() const { return bool(m_makeMesh); }
    // The show's PIN and its guard, given to every mesh this chat makes: a
    // peer station is heard only once it proved the PIN (see PeerChatMesh).
    void setMeshPin(decltype(CorvalletKit::PeerChatMesh::showPin) pin,
                    decltype(CorvalletKit::PeerChatMesh::checkPeerPin) check,
                    decltype(CorvalletKit::PeerChatMesh::pinShare) share = {})
    {
        m_meshPin = std::move(pin);
        m_meshPinCheck = std::move(check);
        m_meshPinShare = std::move(share);
    }
    // The PIN given by setMeshPin may have changed: the running mesh ends
    // the links made under another one.
    void meshPinChanged()
    {
        if (m_mesh)
            m_mesh->pinChanged();
    }

    // Whether this application is the active one, and a request for the
    // user's attention (the taskbar entry flashes) made when it is not.
    void setAttentionRequest(std::function<bool()> isApplicationActive, std::function<void()> requestAttention)
    {
        m_isApplicationActive = std::move(isApplicationActive);
        m_requestAttention = std::move(requestAttention);
    }

    // Replaceable for tests: seconds since 1970, and seconds on the
    // monotonic clock (spacing the timer's polls).
    void setEpochClock(std::function<double()> clock) { m_nowEpoch = std::move(clock); }
    void setMonotonicClock(std::function<double()> clock) { m_monotonicNow = std::move(clock); }

signals:
    void chatEnabledChanged();
    void storeEnabledChanged();
    // After every change of the messages, the read marks or the pin.
    void chatChanged();
    // A stage message from a peer.
    void meshStageMessage(const QVariantMap& message);
    // A new alert from someone else arrived through the cloud (once the list
    // is settled).
    void alertArrived(const CorvalletKit::ChatMessage& message);

private:
    double now() const;
    QString operatorRole() const;
    std::optional<RecordingStamp> takeStamp() const;
    int indexOf(const QString& id) const;
    // After any change of the list other than appending at its end.
    void rebuildIndex();
    // Drops the oldest messages beyond the limit; true when any went.
    bool trimToLimit();
    void bump();
    void askForAttention(const Message& message);
    // Keeps the later read mark of `name`; true when it changed.
    bool noteRead(const QString& name, double epoch);
    // Whether the time of a message from `from` (the owner's words) is one
    // to keep it by; a refusal is logged, a few lines a minute at most.
    bool keepsTime(const Message& message, const QString& from);

    UserDefaults* m_defaults = nullptr;
    std::function<QString()> m_localAuthorName;
    std::function<std::optional<RecordingStamp>()> m_recordingStamp;
    CloudLink m_cloud;
    MeshFactory m_makeMesh;
    decltype(CorvalletKit::PeerChatMesh::showPin) m_meshPin;
    decltype(CorvalletKit::PeerChatMesh::checkPeerPin) m_meshPinCheck;
    decltype(CorvalletKit::PeerChatMesh::pinShare) m_meshPinShare;
    std::function<bool()> m_isApplicationActive;
    std::function<void()> m_requestAttention;
    std::function<double()> m_nowEpoch;
    std::function<double()> m_monotonicNow;
    QList<Message> m_messages;
    // Id -> serial of the message; its index is the serial less m_firstSerial
    // (dropping the oldest only moves m_firstSerial).
    QHash<QString, qint64> m_serialById;
    qint64 m_firstSerial = 0;
    // The oldest createdAtEpoch held (an expiry check reads only this).
    double m_oldestEpoch = 0;
    int m_messageLimit = kMaxMessages;
    bool m_chatEnabled = false;
    bool m_storeEnabled = false;
    int m_chatSeq = 0;
    QHash<QString, double> m_reads;
    std::optional<QString> m_pinnedId;
    std::optional<QString> m_cloudCursor;
    std::shared_ptr<CorvalletKit::PeerChatMesh> m_mesh;
    QTimer* m_cloudPollTimer = nullptr;
    bool m_cloudPollInFlight = false;
    std::optional<double> m_lastTimerPollAt;
    // Expires with the manager, so an answer arriving after it is dropped.
    std::shared_ptr<int> m_pollLife = std::make_shared<int>(0);
    // Made at the first refusal.
    std::unique_ptr<LogRateLimiter> m_refusals;
};

}  // namespace corvallet
