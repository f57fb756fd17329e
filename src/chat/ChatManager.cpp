/*
 * Keeps one in-memory chat list fed by the operator, crew posts, mesh peers and the cloud, and
 * tells listeners of changes through a counter and a signal. The first three go through
 * appendMessage, which refuses a held id, indexes the message, trims, prunes and bumps;
 * mergeCloudBatch takes whole cloud answers and sorts and trims once at the end. Local operations
 * change the list first and then tell the cloud link, while the poll timer fetches the cloud's
 * copy, which replaces a differing local one. Lookups go through m_serialById and m_firstSerial,
 * so code that reorders messages or removes them from the middle must call rebuildIndex before the
 * next indexOf. Nothing here locks; all of it relies on running on one thread.
 */
#include "chat/ChatManager.h"

#include "foundation/AppInfo.h"
#include "foundation/Clock.h"
#include "foundation/LogRateLimiter.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"
#include "shared-client/DeptKeys.h"
#include "shared-client/KitLog.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvallet {

ChatManager::ChatManager(UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
}

ChatManager::~ChatManager()
{
    // The mesh is shared, so another holder may keep it alive after this object. Its callbacks are
    // cleared so that it stops calling here.
    if (m_mesh) {
        m_mesh->stop();
        m_mesh->onMessage = nullptr;
        m_mesh->onStageMessage = nullptr;
        m_mesh->historyProvider = nullptr;
    }
}

void ChatManager::setChatEnabled(bool on)
{
    // Compared before the assignment, because updateMesh runs even when the value stays the same:
    // setting true again starts a mesh if an earlier attempt found no factory.
    const bool changed = m_chatEnabled != on;
    m_chatEnabled = on;
    updateMesh();
    if (changed)
        emit chatEnabledChanged();
}

void ChatManager::updateMesh()
{
    if (m_chatEnabled) {
        if (!m_mesh)
            startMesh();
        return;
    }
    // The member is emptied before stop(), so anything that runs during the stop already sees
    // meshRunning() as false and cannot send through a mesh that is going away.
    if (std::shared_ptr<CorvalletKit::PeerChatMesh> mesh = std::exchange(m_mesh, nullptr)) {
        mesh->stop();
        mesh->onMessage = nullptr;
        mesh->onStageMessage = nullptr;
        mesh->historyProvider = nullptr;
    }
}

QString ChatManager::meshDisplayName()
{
    return QStringLiteral("Corvallet on ") + AppInfo::computerName();
}

void ChatManager::startMesh()
{
    // With no factory, or one that returns null, m_mesh stays empty and the next updateMesh tries
    // again.
    std::shared_ptr<CorvalletKit::PeerChatMesh> mesh = m_makeMesh ? m_makeMesh() : nullptr;
    if (!mesh)
        return;
    // The callbacks hold a QPointer, which turns null when this object is destroyed; a late call
    // then does nothing or returns an empty history.
    const QPointer<ChatManager> self(this);
    mesh->onStageMessage = [self](const QVariantMap& message) {
        if (self)
            emit self->meshStageMessage(message);
    };
    mesh->onMessage = [self](const CorvalletKit::ChatMessage& message) {
        if (self)
            self->receiveMeshMessage(message);
    };
    mesh->historyProvider = [self]() -> QList<CorvalletKit::ChatMessage> {
        return self ? self->historyForMesh() : QList<CorvalletKit::ChatMessage>();
    };
    // The PIN members are handed over before start(), so they are in place when the first peer
    // links. A later setMeshPin reaches only the next mesh made here.
    mesh->showPin = m_meshPin;
    mesh->checkPeerPin = m_meshPinCheck;
    mesh->pinShare = m_meshPinShare;
    mesh->start(meshDisplayName());
    m_mesh = std::move(mesh);
}

CorvalletKit::ChatMessage ChatManager::meshForm(const Message& message, bool withAck)
{
    // Starts from a default message and copies chosen fields, so alerts, acknowledgements,
    // reactions and the pin keep their defaults. A new field travels over the mesh only once it is
    // added here.
    CorvalletKit::ChatMessage out;
    out.id = message.id;
    out.authorName = message.authorName;
    out.authorRole = message.authorRole;
    out.department = message.department;
    out.body = message.body;
    out.createdAtEpoch = message.createdAtEpoch;
    out.recordingId = message.recordingId;
    out.videoT = message.videoT;
    out.needsAck = withAck && message.needsAck;
    return out;
}

void ChatManager::receiveMeshMessage(const CorvalletKit::ChatMessage& message)
{
    // Plain messages only: flags, acks and reactions do not travel over the mesh.
    const std::optional<Message> admitted = capped(meshForm(message, false));
    // A message without an id or without a time it was written at cannot be held.
    if (!admitted || !keepsTime(*admitted, QStringLiteral("a crew station")) || indexOf(admitted->id) >= 0)
        return;
    const Message& plain = *admitted;
    // Stored without broadcast; otherwise each station would send a peer's message back into the
    // mesh.
    appendMessage(plain, false);
    // appendMessage can drop the message again at once, so it is looked up before the relay. A
    // peer's history entry from seven hours ago (25200 s, past the 21600 s limit) is appended,
    // pruned and not sent to the cloud.
    if (indexOf(plain.id) >= 0 && cloudActive() && m_cloud.send)
        m_cloud.send(plain);
}

bool ChatManager::keepsTime(const Message& message, const QString& from)
{
    if (Message::isMessageTime(message.createdAtEpoch))
        return true;
    // Peers and the cloud can send any number of these: a few lines a minute.
    if (!m_refusals)
        m_refusals = std::make_unique<LogRateLimiter>(
            mainThreadScheduler(), LogRateLimiter::Limit{3, std::chrono::seconds(60)}, LogRateLimiter::defaultLineLimit,
            [](const QString& key, int suppressed) {
                return QStringLiteral("%1 more message(s) from %2 without a usable time were not kept in the last minute.")
                    .arg(suppressed)
                    .arg(key);
            });
    // The source is the limiter's key and also comes back in the summary line, so the text passed
    // as `from` must read well inside both sentences.
    m_refusals->log(from,
                    QStringLiteral("A message from %1 was not kept: its time is not a date between 1970 and 9999.").arg(from),
                    [](const QString& line) { CorvalletKit::KitLog::warning(QStringLiteral("chat"), line); });
    return false;
}

QList<CorvalletKit::ChatMessage> ChatManager::historyForMesh() const
{
    QList<CorvalletKit::ChatMessage> history;
    history.reserve(m_messages.size());
    for (const Message& message : m_messages)
        history.append(meshForm(message, false));
    return history;
}

void ChatManager::meshSendStageMessage(const QVariantMap& message)
{
    if (m_mesh)
        m_mesh->sendStageMessage(message);
}

std::optional<int> ChatManager::meshPeerCount() const
{
    // No mesh gives none, which callers can tell apart from a running mesh with 0 peers.
    if (!m_mesh)
        return std::nullopt;
    return m_mesh->peerCount();
}

void ChatManager::setStoreEnabled(bool on)
{
    if (m_storeEnabled == on)
        return;
    m_storeEnabled = on;
    emit storeEnabledChanged();
}

double ChatManager::now() const
{
    if (m_nowEpoch)
        return m_nowEpoch();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString ChatManager::operatorRole() const
{
    QString role;
    // Read anew at each call, so a changed role applies to the next message. A missing or blank
    // setting falls through to the default below.
    if (m_defaults)
        role = m_defaults->stringValue(QString::fromLatin1(kAuthorRoleKey)).value_or(QString()).trimmed();
    return role.isEmpty() ? QStringLiteral("stage manager") : role;
}

std::optional<ChatManager::RecordingStamp> ChatManager::takeStamp() const
{
    // While the store is switched off, messages carry no recording id or position, even if a
    // recording is running.
    if (!m_storeEnabled || !m_recordingStamp)
        return std::nullopt;
    std::optional<RecordingStamp> stamp = m_recordingStamp();
    // A position that is not a number would make the message unreadable.
    if (stamp && !std::isfinite(stamp->videoT))
        return std::nullopt;
    return stamp;
}

int ChatManager::indexOf(const QString& id) const
{
    // The stored serial does not change when old messages leave the front; only the offset does.
    // With m_firstSerial 3, serial 5 is index 2.
    const auto it = m_serialById.constFind(id);
    return it == m_serialById.cend() ? -1 : int(it.value() - m_firstSerial);
}

void ChatManager::rebuildIndex()
{
    m_serialById.clear();
    // Serials restart at 0, so after a rebuild each equals its position in the list.
    m_firstSerial = 0;
    // The 0 for an empty list is only a placeholder: pruneExpired and both append paths check for
    // an empty list before they use it.
    m_oldestEpoch = m_messages.isEmpty() ? 0 : m_messages.first().createdAtEpoch;
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        // A repeated id (only a cloud answer could bring one) is found at its
        // first place, as a scan from the front would.
        if (!m_serialById.contains(m_messages.at(i).id))
            m_serialById.insert(m_messages.at(i).id, i);
        // The whole list is scanned because mesh messages are appended in arrival order, so the
        // first one need not be the oldest.
        m_oldestEpoch = std::min(m_oldestEpoch, m_messages.at(i).createdAtEpoch);
    }
}

bool ChatManager::trimToLimit()
{
    if (m_messages.size() <= m_messageLimit)
        return false;
    while (m_messages.size() > m_messageLimit) {
        // This refers into the first message, so the index entry must go before removeFirst() ends
        // that message's life.
        const QString& id = m_messages.first().id;
        if (const auto it = m_serialById.constFind(id); it != m_serialById.cend() && it.value() == m_firstSerial)
            m_serialById.erase(it);
        m_messages.removeFirst();
        // One step here shifts the index of all remaining messages. With 501 held, a limit of 500
        // and first serial 0, serial 500 moves from index 500 to 499.
        ++m_firstSerial;
    }
    // m_oldestEpoch stays a lower bound of what is held, which is all the
    // expiry check needs.
    return true;
}

void ChatManager::setMessageLimit(int limit)
{
    // At least one message is kept, so 0 or a negative limit cannot empty the list.
    m_messageLimit = std::max(1, limit);
    if (trimToLimit())
        bump();
}

void ChatManager::bump()
{
    // The counter rises before the signal, so a handler that reads chatSeq sees the new value.
    ++m_chatSeq;
    emit chatChanged();
}

void ChatManager::send(const QString& body, bool needsAck, bool isAlert)
{
    const QString text = body.trimmed();
    if (text.isEmpty() || !m_chatEnabled)
        return;
    Message message;
    message.authorName = m_localAuthorName ? m_localAuthorName() : AppInfo::computerName();
    message.authorRole = operatorRole();
    // Derived from the role rather than set separately, so the two agree for a message sent here.
    message.department = CorvalletKit::DeptKeys::departmentKey(message.authorRole);
    message.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (indexOf(message.id) >= 0)
        return;
    // The stamp is taken at the moment of sending, which ties the message to the recording
    // position the operator saw.
    if (const std::optional<RecordingStamp> stamp = takeStamp()) {
        message.recordingId = stamp->id;
        message.videoT = stamp->videoT;
    }
    message.body = text.left(kMaxBodyLength);
    message.createdAtEpoch = now();
    message.needsAck = needsAck;
    message.isAlert = isAlert;
    // Goes to the list and the mesh first, so the message appears locally without waiting for the
    // cloud.
    appendMessage(message, true);
    if (cloudActive() && m_cloud.send)
        m_cloud.send(message);
}

void ChatManager::postCrewMessage(const std::optional<QString>& id, const QString& authorName,
                                  const QString& authorRole, const QString& fallbackRole, const QString& body,
                                  bool needsAck)
{
    const QString text = body.trimmed();
    if (text.isEmpty() || !m_chatEnabled)
        return;
    Message message;
    // An empty id is no id: the message still gets one of its own.
    // An id longer than the cap is dropped the same way.
    message.id = id && !id->isEmpty() && id->size() <= kMaxIdLength
        ? *id
        : QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (indexOf(message.id) >= 0)
        return;
    message.authorName = authorName.left(kMaxNameLength);
    // The fallback is used only when the role is empty. The cut comes before the department is
    // derived, so the key is based on the text that is stored.
    message.authorRole = (authorRole.isEmpty() ? fallbackRole : authorRole).left(kMaxRoleLength);
    message.department = CorvalletKit::DeptKeys::departmentKey(message.authorRole);
    message.body = text.left(kMaxBodyLength);
    if (const std::optional<RecordingStamp> stamp = takeStamp()) {
        message.recordingId = stamp->id;
        message.videoT = stamp->videoT;
    }
    message.createdAtEpoch = now();
    message.needsAck = needsAck;
    appendMessage(message, true);
    if (cloudActive() && m_cloud.send)
        m_cloud.send(message);
}

void ChatManager::appendMessage(const Message& message, bool broadcast)
{
    // Checked before the broadcast, so a repeated id neither reaches the peers again nor raises
    // the counter.
    if (indexOf(message.id) >= 0)
        return;
    if (broadcast && m_mesh)
        m_mesh->sendMessage(meshForm(message, true));
    // For an empty list the old bound means nothing, so the new time replaces it instead of being
    // compared with it.
    m_oldestEpoch = m_messages.isEmpty() ? message.createdAtEpoch : std::min(m_oldestEpoch, message.createdAtEpoch);
    m_messages.append(message);
    // Computed after the append, so size includes the new message: first serial 10 and three
    // messages held give serial 12, index 2.
    m_serialById.insert(message.id, m_firstSerial + m_messages.size() - 1);
    trimToLimit();
    askForAttention(message);
    // May bump on its own, so one append can raise chatSeq by two. Readers should compare for a
    // difference, not count messages by it.
    pruneExpired();
    bump();
}

void ChatManager::askForAttention(const Message& message)
{
    // Does nothing unless both callbacks are set and the application reports that it is inactive.
    if (!m_requestAttention || !m_isApplicationActive || m_isApplicationActive())
        return;
    // An empty name is fine here: mentions() then matches on the department alone.
    const QString name = localAuthorName();
    const QString department = CorvalletKit::DeptKeys::departmentKey(operatorRole());
    if (message.needsAck || mentions(message.body, name, department))
        m_requestAttention();
}

bool ChatManager::mentions(const QString& body, const QString& name, const QString& department)
{
    // The look-behind refuses an @ that follows a word character or another @, so "sam@alex"
    // mentions nobody. Hyphens belong to the token, so "@stage-left" is read whole, and Unicode
    // properties let accented letters count as word characters.
    static const QRegularExpression token(QStringLiteral(R"((?<![\w@])@([\w-]+))"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    // Empty sections are skipped, so leading spaces do not hide the name: "  Alex M" gives "alex".
    const QString firstName = name.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toLower();
    const QString key = department.toLower();
    for (auto it = token.globalMatch(body); it.hasNext();) {
        const QString mentioned = it.next().captured(1).toLower();
        if ((!firstName.isEmpty() && mentioned == firstName) || (!key.isEmpty() && mentioned == key))
            return true;
    }
    return false;
}

std::optional<ChatManager::Message> ChatManager::capped(Message message)
{
    if (message.id.isEmpty() || message.id.size() > kMaxIdLength)
        return std::nullopt;
    message.authorName.truncate(kMaxNameLength);
    message.authorRole.truncate(kMaxRoleLength);
    message.body.truncate(kMaxBodyLength);
    for (QString& ack : message.acks)
        ack.truncate(kMaxNameLength);
    // Names are cut first, because two long ones can become equal at 60 characters, and repeats
    // are removed before the count so they do not use up places.
    message.acks.removeDuplicates();
    if (message.acks.size() > kMaxAcks)
        message.acks.resize(kMaxAcks);
    decltype(message.reactions) reactions;
    for (auto it = message.reactions.cbegin(); it != message.reactions.cend(); ++it) {
        if (it.key().isEmpty() || it.key().size() > kMaxReactionLength || reactions.size() >= kMaxReactionKinds)
            continue;
        QStringList names;
        for (const QString& reactor : it.value())
            if (names.size() < kMaxReactors)
                names.append(reactor.left(kMaxNameLength));
        names.removeDuplicates();
        // A kind without names is left out, matching toggleReaction, which removes a kind when its
        // last name goes.
        if (!names.isEmpty())
            reactions.insert(it.key(), names);
    }
    message.reactions = reactions;
    return message;
}

void ChatManager::pruneExpired()
{
    const double cutoff = now() - kExpirySeconds;
    // Nothing held is older than the oldest time seen: no scan.
    if (m_messages.isEmpty() || m_oldestEpoch >= cutoff)
        return;
    // Strictly older, so a message exactly at the limit stays. At time 100000 the cutoff is 78400:
    // 78400 is kept and 78399.9 goes.
    const auto old = [cutoff](const Message& message) { return message.createdAtEpoch < cutoff; };
    const qsizetype removed = m_messages.removeIf(old);
    // Rebuilt even when nothing was removed. m_oldestEpoch may be too low after trimming, and
    // refreshing it lets the next calls skip the scan again.
    rebuildIndex();
    if (removed > 0)
        bump();
}

void ChatManager::acknowledge(const QString& messageId, const QString& fullName)
{
    // Cut the same way as in capped(), so a long name matches the form already stored and is not
    // added twice.
    const QString name = fullName.left(kMaxNameLength);
    const int index = indexOf(messageId);
    if (name.isEmpty() || index < 0)
        return;
    Message& message = m_messages[index];
    if (!message.acks.contains(name)) {
        if (message.acks.size() >= kMaxAcks)
            return;
        message.acks.append(name);
        bump();
    }
    // Also reached when the name was already listed, so a repeated acknowledgement still goes to
    // the cloud; one refused at the cap does not.
    if (cloudActive() && m_cloud.ack)
        m_cloud.ack(messageId, name);
}

void ChatManager::setPinned(const QString& messageId, bool pinned)
{
    // Clears the flag everywhere first, which keeps at most one message pinned. Unpinning
    // therefore clears the pin whichever id is given.
    for (Message& message : m_messages)
        message.pinned = false;
    m_pinnedId.reset();
    if (pinned) {
        const int index = indexOf(messageId);
        // An id that is not held leaves nothing pinned here, yet the request still goes to the
        // cloud below.
        if (index >= 0) {
            m_messages[index].pinned = true;
            m_pinnedId = messageId;
        }
    }
    bump();
    if (cloudActive() && m_cloud.pin)
        m_cloud.pin(messageId, pinned);
}

void ChatManager::toggleReaction(const QString& messageId, const QString& emoji, const QString& fullName)
{
    const QString name = fullName.left(kMaxNameLength);
    const int index = indexOf(messageId);
    if (name.isEmpty() || index < 0 || emoji.isEmpty() || emoji.size() > kMaxReactionLength)
        return;
    Message& message = m_messages[index];
    QStringList names = message.reactions.value(emoji);
    // A name already present is taken out, even at the caps. The limit on kinds matters only when
    // the list is empty, that is, when this emoji would be a new kind.
    if (names.contains(name))
        names.removeAll(name);
    else if (names.size() >= kMaxReactors || (names.isEmpty() && message.reactions.size() >= kMaxReactionKinds))
        return;
    else
        names.append(name);
    // An empty entry would still count towards kMaxReactionKinds, so the key itself is removed.
    if (names.isEmpty())
        message.reactions.remove(emoji);
    else
        message.reactions.insert(emoji, names);
    bump();
    // The link gets no on or off state, only who reacted with what.
    if (cloudActive() && m_cloud.react)
        m_cloud.react(messageId, emoji, name);
}

bool ChatManager::noteRead(const QString& fullName, double epoch)
{
    const QString name = fullName.left(kMaxNameLength);
    if (name.isEmpty() || !std::isfinite(epoch))
        return false;
    const auto found = m_reads.constFind(name);
    // A mark only moves forward. For a reader held at 100, 100 is refused and 101 taken; a new
    // reader needs a time above 0.
    if (!((found != m_reads.cend() && found.value() < epoch) || (found == m_reads.cend() && epoch > 0)))
        return false;
    // Only a new name can push another out; updating a known reader at the cap evicts nobody.
    if (found == m_reads.cend() && m_reads.size() >= kMaxReadMarks) {
        auto oldest = m_reads.begin();
        for (auto it = m_reads.begin(); it != m_reads.end(); ++it) {
            if (it.value() < oldest.value())
                oldest = it;
        }
        m_reads.erase(oldest);
    }
    m_reads.insert(name, epoch);
    return true;
}

void ChatManager::markRead(const QString& name, double epoch)
{
    if (name.isEmpty())
        return;
    if (noteRead(name, epoch))
        bump();
    // Sent even when the mark did not move here.
    if (cloudActive() && m_cloud.read)
        m_cloud.read(name, epoch);
}

std::optional<ChatManager::Message> ChatManager::pinnedMessage() const
{
    if (!m_pinnedId)
        return std::nullopt;
    // The pinned id can outlast its message, since expiry and trimming do not clear m_pinnedId, so
    // it is looked up at each call.
    const int index = indexOf(*m_pinnedId);
    if (index < 0)
        return std::nullopt;
    return m_messages.at(index);
}

int ChatManager::seenByCount(const Message& message) const
{
    int count = 0;
    // Half a second of slack lets a mark slightly earlier than the message count. For a message at
    // 100.4 a mark of 100.0 counts, while 99.8 does not. The author is left out by name.
    for (auto it = m_reads.cbegin(); it != m_reads.cend(); ++it)
        if (it.value() >= message.createdAtEpoch - 0.5 && it.key() != message.authorName)
            ++count;
    return count;
}

QList<ChatManager::Message> ChatManager::messagesForRecording(const QString& recordingId) const
{
    QList<Message> found;
    for (const Message& message : m_messages)
        if (message.recordingId == recordingId)
            found.append(message);
    // Messages without a position sort as 0, and a stable sort keeps list order among equal
    // positions.
    std::stable_sort(found.begin(), found.end(), [](const Message& a, const Message& b) {
        return a.videoT.value_or(0) < b.videoT.value_or(0);
    });
    return found;
}

void ChatManager::startCloudPolling()
{
    if (m_cloudPollTimer)
        return;
    m_cloudPollTimer = new QTimer(this);
    m_cloudPollTimer->setObjectName(QStringLiteral("chatCloudPoll"));
    // The timer always turns at the shorter interval; cloudPollTick skips turns while the realtime
    // channel is connected.
    m_cloudPollTimer->setInterval(kCloudPollIntervalMs);
    connect(m_cloudPollTimer, &QTimer::timeout, this, &ChatManager::cloudPollTick);
    m_cloudPollTimer->start();
}

void ChatManager::cloudPollTick()
{
    // Runs before the checks below, so messages expire even when chat is off or the cloud is
    // inactive.
    pruneExpired();
    const double now = m_monotonicNow ? m_monotonicNow() : monotonicSeconds();
    const bool realtime = m_cloud.realtimeConnected && m_cloud.realtimeConnected();
    // Gives 1 s, or 5 s with realtime; with the slack below, a poll is due after 0.75 s or 4.75 s.
    const double spacing = (realtime ? kCloudPollRealtimeIntervalMs : kCloudPollIntervalMs) / 1000.0;
    // A little short of the spacing, so timer turns that come a touch early still count.
    if (m_lastTimerPollAt && now - *m_lastTimerPollAt < spacing - 0.25)
        return;
    // The same conditions as in pollCloud, tested here so that a turn that cannot poll does not
    // record a poll time and delay the next one.
    if (!m_chatEnabled || !cloudActive() || !m_cloud.fetch || m_cloudPollInFlight)
        return;
    m_lastTimerPollAt = now;
    pollCloud();
}

void ChatManager::pollCloud()
{
    if (!m_chatEnabled || !cloudActive() || !m_cloud.fetch || m_cloudPollInFlight)
        return;
    // Set before fetch, because the answer may come within that call and would otherwise have its
    // reset overwritten. Polling resumes only when the callback runs, so a fetch must always
    // answer.
    m_cloudPollInFlight = true;
    // This object holds the only strong reference, so the weak one expires with it and `this` is
    // not touched after destruction.
    const std::weak_ptr<int> life = m_pollLife;
    m_cloud.fetch(m_cloudCursor, [this, life](std::optional<CloudBatch> batch) {
        if (life.expired())
            return;
        // Cleared before the merge and also for an empty answer, so a failed fetch is retried with
        // the same cursor on a later poll.
        m_cloudPollInFlight = false;
        if (batch)
            mergeCloudBatch(*batch);
    });
}

void ChatManager::mergeCloudBatch(const CloudBatch& batch)
{
    bool changed = false;
    std::optional<double> newest;
    QList<Message> alerts;
    for (const Message& fetched : batch.messages) {
        const std::optional<Message> admitted = capped(fetched);
        if (!admitted || !keepsTime(*admitted, QStringLiteral("the cloud")))
            continue;
        const Message& incoming = *admitted;
        // Messages already held count too, so the cursor advances even when the answer brings
        // nothing new; refused ones do not move it.
        newest = std::max(newest.value_or(incoming.createdAtEpoch), incoming.createdAtEpoch);
        const int held = indexOf(incoming.id);
        if (held >= 0) {
            // The cloud's copy replaces the whole message, acknowledgements and reactions
            // included. Equal copies are skipped, so a repeated answer does not raise chatSeq.
            if (!(m_messages.at(held) == incoming)) {
                m_messages[held] = incoming;
                changed = true;
            }
            continue;
        }
        const auto echo = std::find_if(m_messages.begin(), m_messages.end(), [&incoming](const Message& m) {
            return m.id.startsWith(QLatin1String("local-")) && m.authorName == incoming.authorName
                && m.body == incoming.body;
        });
        if (echo != m_messages.end()) {
            *echo = incoming;
            // The replacement has a different id, so the index must be renewed before the next
            // message in the batch is looked up.
            rebuildIndex();
            changed = true;
            continue;
        }
        m_oldestEpoch = m_messages.isEmpty() ? incoming.createdAtEpoch : std::min(m_oldestEpoch, incoming.createdAtEpoch);
        m_messages.append(incoming);
        // Indexed at once, so a second message with the same id in this batch is found as held.
        // Trimming waits until the list is sorted.
        m_serialById.insert(incoming.id, m_firstSerial + m_messages.size() - 1);
        askForAttention(incoming);
        // Kept as copies, because sorting and trimming move or drop the listed ones before the
        // signals go out.
        if (incoming.isAlert && incoming.authorName != localAuthorName())
            alerts.append(incoming);
        changed = true;
    }
    for (const CorvalletKit::ChatReader& reader : batch.reads) {
        if (noteRead(reader.name, reader.epoch))
            changed = true;
    }
    // The cloud holds the show's one pin: its answer replaces ours.
    const std::optional<QString> fetchedPin = batch.pinnedId();
    // Resolved after the messages are merged, so a pin on one that came in this same answer is
    // found. A pin on a message not held counts as none.
    const std::optional<QString> pin = fetchedPin && indexOf(*fetchedPin) >= 0 ? fetchedPin : std::nullopt;
    if (pin != m_pinnedId) {
        m_pinnedId = pin;
        changed = true;
    }
    // Cloud copies may bring their own flag, so all flags are brought in line with m_pinnedId.
    for (Message& message : m_messages) {
        const bool pinned = m_pinnedId && message.id == *m_pinnedId;
        if (message.pinned != pinned) {
            message.pinned = pinned;
            changed = true;
        }
    }
    // Done before the early return, so the cursor moves even if nothing changed. A newest time of
    // 1000.9 becomes "1970-01-01T00:16:40Z"; messages of that second may come again and are then
    // matched by id.
    if (newest) {
        // Whole seconds: the service compares the cursor at that precision.
        const qint64 seconds = qint64(std::floor(*newest));
        m_cloudCursor = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate);
    }
    if (!changed)
        return;
    // Messages from several paths arrive out of order; the list stays oldest first.
    std::stable_sort(m_messages.begin(), m_messages.end(),
                     [](const Message& a, const Message& b) { return a.createdAtEpoch < b.createdAtEpoch; });
    // Sorting moves positions, and trimToLimit needs serials that match the new front before it
    // drops anything.
    rebuildIndex();
    trimToLimit();
    bump();
    pruneExpired();
    // The crew's alerts flash this computer once the list is settled.
    for (const Message& alert : alerts)
        emit alertArrived(alert);
}

QString ChatManager::recordingIdText(double startEpoch)
{
    // QString::number is locale-independent; shortest form that reads back.
    QString text = QString::number(startEpoch, 'f', QLocale::FloatingPointShortest);
    // The 'f' format writes no exponent, so adding the suffix always gives a plain decimal: 1000
    // becomes "1000.0", while "1000.25" stays as it is.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

}  // namespace corvallet
