// The QLab link's data model, settings, extra instances, connect and
// disconnect. Transport, router, workspace and running cues live in the
// QLabManager*.cpp files beside this one.
#include "links/QLabManager.h"

#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "links/QLabReplySource.h"
#include "model/CueSourceDescriptor.h"
#include "platform/net/NetworkInterfaces.h"
#include "platform/net/UdpConnection.h"
#include "platform/secrets/SecretStore.h"

#include <QUuid>

#include <utility>

namespace corvallet {

namespace {

// The value is read as a 64-bit integer and checked before it is narrowed. Cast first, a stored
// 65616 would wrap to port 80; here it gives the fallback, as do 0, a negative number and a
// missing entry.
quint16 qlabStoredPort(const UserDefaults& defaults, const QString& key, quint16 fallback)
{
    const std::optional<qint64> stored = defaults.integerValue(key);
    // Below 1 is the default by rule; above 65535 is no port either.
    if (!stored || *stored < 1 || *stored > 65535)
        return fallback;
    return static_cast<quint16>(*stored);
}
}  // namespace

// Builds the main link: an empty instance ID and a null parent link are what mark it as such. The
// private constructor takes no QObject parent, so that is set afterwards.
QLabManager::QLabManager(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler, QObject* parent)
    : QLabManager(defaults, secrets, mainScheduler, LinksSettingsKeys::qlabMain, QString(), nullptr)
{
    setParent(parent);
}

// Shared by the main link and the extra instances. An extra takes over its parent's Services
// pointer instead of making its own, gets no receive queue, and skips the restoring of instances
// below, so the recursion ends one level down.
QLabManager::QLabManager(UserDefaults& defaults, SecretStore& secrets, Scheduler& mainScheduler, QString storageKey,
                         QString instanceID, QLabManager* parentLink)
    : m_defaults(defaults),
      m_secrets(secrets),
      m_scheduler(mainScheduler),
      m_storageKey(std::move(storageKey)),
      m_instanceID(std::move(instanceID)),
      m_parent(parentLink),
      m_services(parentLink ? parentLink->m_services : std::make_shared<Services>()),
      m_statusMessage(QStringLiteral("Not connected"))
{
    m_showRemainingTime = m_defaults.boolValue(LinksSettingsKeys::qlabShowRemainingTime).value_or(false);
    m_sendQ = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.qlab.send"));
    if (!m_parent)
        m_recvQ = std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.qlab.recv"));
    readSettings();
    if (!m_parent) {
        const QStringList ids = m_defaults.stringArrayValue(LinksSettingsKeys::qlabInstanceIDs).value_or(QStringList());
        for (const QString& id : ids) {
            // maxLinks counts the main link too, hence the + 1. Empty IDs and those past the limit
            // are skipped.
            if (id.isEmpty() || static_cast<int>(m_extraInstances.size()) + 1 >= maxLinks)
                continue;
            auto instance = std::unique_ptr<QLabManager>(
                new QLabManager(m_defaults, m_secrets, m_scheduler, QString::fromLatin1(LinksSettingsKeys::qlabInstancePrefix) + id, id, this));
            // Forwarded so that whoever watches the main link also hears of changes in its
            // instances.
            connect(instance.get(), &QLabManager::changed, this, &QLabManager::changed);
            // The views are plain pointers to what m_extraInstances owns. Both lists must gain and
            // lose the same entries together, or a view is left dangling.
            m_extraInstanceViews.push_back(instance.get());
            m_extraInstances.push_back(std::move(instance));
        }
        // Writes the list back as it was really restored, so skipped IDs do not stay in the
        // settings.
        writeInstanceIDs();
    }
}

QLabManager::~QLabManager()
{
    // Extra instances first: they release their send connections before the
    // main link's listener goes.
    for (auto& instance : m_extraInstances)
        instance->disconnectLink();
    m_extraInstanceViews.clear();
    m_extraInstances.clear();
    m_pollTimer.reset();
    m_keepAliveTimer.reset();
    m_handshakeTimer.reset();
    m_sendConn.reset();
    stopOwnPortHandOver();
    stopReplyListening();
    if (m_replyHandOver)
        m_replyHandOver->stop();
    // The queues drain the closing work handed to them, then end.
    m_sendQ.reset();
    m_recvQ.reset();
}

// Fills the fields directly rather than through the setters, so loading writes nothing back.
// Defaults depend on the role: the main link starts disabled and aimed at this computer, while an
// extra starts enabled with an empty host, which connectLink refuses until one is entered.
void QLabManager::readSettings()
{
    const bool isMain = m_parent == nullptr;
    m_enabled = m_defaults.boolValue(m_storageKey + QStringLiteral(".enabled")).value_or(!isMain);
    m_host = m_defaults.stringValue(m_storageKey + QStringLiteral(".host"))
                 .value_or(isMain ? QStringLiteral("127.0.0.1") : QString());
    m_qlabPort = qlabStoredPort(m_defaults, m_storageKey + QStringLiteral(".port"), defaultQLabPort);
    m_replyPort = qlabStoredPort(m_defaults, m_storageKey + QStringLiteral(".replyPort"), defaultReplyPort);
    m_label = m_defaults.stringValue(m_storageKey + QStringLiteral(".label")).value_or(QString());
    m_preferredWorkspace = m_defaults.stringValue(m_storageKey + QStringLiteral(".preferredWorkspace")).value_or(QString());

    // The passcode belongs in the secret store, read on its queue; see
    // passcodeRead.
    m_secrets.readAsync(m_storageKey + QStringLiteral(".passcode"), this,
                        [this](std::optional<QString> kept) { passcodeRead(kept); });
}

// Takes effect once at most: m_passcodeKnown is the latch, and setPasscode closes it too, so an
// answer that arrives after the user typed a passcode is dropped.
void QLabManager::passcodeRead(const std::optional<QString>& kept)
{
    // One set meanwhile is newer than what was read.
    if (m_passcodeKnown)
        return;
    m_passcodeKnown = true;
    m_passcode = kept.value_or(QString());
    // One left in the defaults by an earlier version moves to the store and
    // leaves the settings file once the store took it; until then the link
    // goes on using it.
    const QString passcodeKey = m_storageKey + QStringLiteral(".passcode");
    // A passcode already in the secret store wins: the copy in the defaults is used only when the
    // store gave nothing, and is otherwise deleted. An empty copy is deleted as well.
    if (m_defaults.contains(passcodeKey)) {
        const QString stored = m_defaults.stringValue(passcodeKey).value_or(QString());
        if (!stored.isEmpty() && m_passcode.isEmpty()) {
            m_passcode = stored;
            // Inside this callback `kept` is the outcome of the write, not the passcode read
            // above. If the write failed the entry stays in the defaults, so the next start finds
            // the store empty and tries the move again.
            m_secrets.writeAsync(passcodeKey, stored, this, [this, passcodeKey](bool kept) {
                if (kept)
                    m_defaults.removeObject(passcodeKey);
                else
                    logLine(QStringLiteral("ERROR"), QStringLiteral("The passcode could not be kept in the secret store"));
            });
        } else {
            m_defaults.removeObject(passcodeKey);
        }
    }
    // A connectLink that had to wait resumes here, after m_passcode has its final value and
    // m_passcodeKnown is set; otherwise it would only postpone itself again.
    if (std::exchange(m_connectWhenPasscodeKnown, false))
        connectLink();
    changedState();
}

// Stores and announces the choice only. It neither opens nor closes the connection; connectLink
// looks at the flag when it is next called.
void QLabManager::setEnabled(bool on)
{
    m_enabled = on;
    m_defaults.set(m_storageKey + QStringLiteral(".enabled"), on);
    changedState();
}

void QLabManager::setHost(const QString& host)
{
    m_host = host;
    m_defaults.set(m_storageKey + QStringLiteral(".host"), host);
    changedState();
}

// Takes an int so that an impossible port reaches the range check instead of wrapping in the
// caller: 65536 would arrive as 0. What is stored is the port in use, so 70000 writes the default.
void QLabManager::setQLabPort(int port)
{
    m_qlabPort = port < 1 || port > 65535 ? defaultQLabPort : static_cast<quint16>(port);
    m_defaults.set(m_storageKey + QStringLiteral(".port"), static_cast<qint64>(m_qlabPort));
    changedState();
}

void QLabManager::setReplyPort(int port)
{
    m_replyPort = port < 1 || port > 65535 ? defaultReplyPort : static_cast<quint16>(port);
    m_defaults.set(m_storageKey + QStringLiteral(".replyPort"), static_cast<qint64>(m_replyPort));
    changedState();
}

// The passcode counts as known at once, without waiting for the store, so a connection can start
// with it and a read still under way cannot overwrite it. An empty passcode removes the stored
// entry. If the store fails, the value still serves from memory for this run.
void QLabManager::setPasscode(const QString& passcode)
{
    m_passcode = passcode;
    m_passcodeKnown = true;
    const QString account = m_storageKey + QStringLiteral(".passcode");
    auto done = [this](bool stored) {
        if (!stored)
            logLine(QStringLiteral("ERROR"), QStringLiteral("The passcode could not be kept in the secret store"));
    };
    if (passcode.isEmpty())
        m_secrets.removeAsync(account, this, done);
    else
        m_secrets.writeAsync(account, passcode, this, done);
    // The link may have been waiting for the stored passcode; the one just given ends that wait.
    if (std::exchange(m_connectWhenPasscodeKnown, false))
        connectLink();
    changedState();
}

bool QLabManager::isPasscodeKeptInFallbackFile() const
{
    return m_secrets.isKeptInFallbackFile(m_storageKey + QStringLiteral(".passcode"));
}

void QLabManager::setLabel(const QString& label)
{
    m_label = label;
    m_defaults.set(m_storageKey + QStringLiteral(".label"), label);
    changedState();
}

void QLabManager::setPreferredWorkspace(const QString& name)
{
    m_preferredWorkspace = name;
    m_defaults.set(m_storageKey + QStringLiteral(".preferredWorkspace"), name);
    changedState();
}

// Kept under one key common to the links, not under m_storageKey like the settings above.
void QLabManager::setShowRemainingTime(bool on)
{
    m_showRemainingTime = on;
    m_defaults.set(LinksSettingsKeys::qlabShowRemainingTime, on);
    changedState();
}

// Like the three setters below, hands the value on to the existing instances; addInstance copies
// the current one into those made later. A new hook of this kind needs both places.
void QLabManager::setDelegate(std::weak_ptr<QLabEventHandling> delegate)
{
    m_delegate = delegate;
    for (auto& instance : m_extraInstances)
        instance->setDelegate(delegate);
}

void QLabManager::setCanFireCue(std::function<bool()> gate)
{
    m_canFireCue = gate;
    for (auto& instance : m_extraInstances)
        instance->setCanFireCue(gate);
}

void QLabManager::setOnPanic(std::function<void()> hook)
{
    m_onPanic = hook;
    for (auto& instance : m_extraInstances)
        instance->setOnPanic(hook);
}

void QLabManager::setTestCommandGate(std::function<bool()> gate)
{
    m_testCommandGate = gate;
    for (auto& instance : m_extraInstances)
        instance->setTestCommandGate(gate);
}

void QLabManager::setServices(Services services)
{
    // One shared object: the instances hold the same pointer.
    *m_services = std::move(services);
}

// The order is kept on purpose: it decides the order in which the instances are restored, and with
// it which of two links to the same computer connectLink lets through.
void QLabManager::writeInstanceIDs()
{
    QStringList ids;
    for (const auto& instance : m_extraInstances)
        ids << instance->m_instanceID;
    m_defaults.set(LinksSettingsKeys::qlabInstanceIDs, ids);
}

// Returns null when called on an extra instance or when the limit is reached. The main link keeps
// ownership, so the pointer is good only until removeInstance or the main link's end.
QLabManager* QLabManager::addInstance()
{
    if (m_parent || static_cast<int>(m_extraInstances.size()) + 1 >= maxLinks)
        return nullptr;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto instance = std::unique_ptr<QLabManager>(
        new QLabManager(m_defaults, m_secrets, m_scheduler, QString::fromLatin1(LinksSettingsKeys::qlabInstancePrefix) + id, id, this));
    instance->m_delegate = m_delegate;
    instance->m_canFireCue = m_canFireCue;
    instance->m_onPanic = m_onPanic;
    instance->m_testCommandGate = m_testCommandGate;
    // Numbered with the main link as the first: with no extras yet the size is 0 and the label is
    // "2", with one it is "3".
    instance->setLabel(QString::number(m_extraInstances.size() + 2));
    // Connected after setLabel, so nothing that call signals is forwarded before the new link is
    // in the list; changedState announces it once it is complete.
    connect(instance.get(), &QLabManager::changed, this, &QLabManager::changed);
    QLabManager* added = instance.get();
    m_extraInstanceViews.push_back(added);
    m_extraInstances.push_back(std::move(instance));
    writeInstanceIDs();
    changedState();
    return added;
}

// Works only on the main link. The pointer must refer to a living link, because it is used before
// the search.
void QLabManager::removeInstance(QLabManager* instance)
{
    if (m_parent || !instance)
        return;
    instance->disconnectLink();
    const auto it = std::find_if(m_extraInstances.begin(), m_extraInstances.end(),
                                 [instance](const auto& owned) { return owned.get() == instance; });
    if (it == m_extraInstances.end())
        return;
    // Ownership is taken out first, so erasing the slot does not destroy the link.
    std::unique_ptr<QLabManager> removed = std::move(*it);
    m_extraInstances.erase(it);
    m_extraInstanceViews.erase(std::find(m_extraInstanceViews.begin(), m_extraInstanceViews.end(), instance));
    writeInstanceIDs();
    const QString key = removed->m_storageKey;
    // These suffixes must match the keys readSettings loads; a new setting left out here would
    // stay behind in the settings file. The passcode is listed for a copy that never moved to the
    // secret store.
    for (const char* suffix : {".enabled", ".host", ".port", ".replyPort", ".passcode", ".label", ".preferredWorkspace"})
        m_defaults.removeObject(key + QLatin1String(suffix));
    m_secrets.removeAsync(key + QStringLiteral(".passcode"));
    // The object lives on until the event loop deletes it; nothing it signals until then should
    // reach the main link's listeners.
    removed->disconnect(this);
    // It may be inside one of its own callbacks: let it go on a later turn.
    removed.release()->deleteLater();
    changedState();
}

// Searches from the main link whichever link is asked. No ID means the main link; otherwise an
// exact ID match comes first, then the label, ignoring case, so an unknown ID with the label " foh
// " still finds the link labelled "FOH". Among equal labels the main link wins, then the earliest
// instance. Null means no match, and callers must handle it.
QLabManager* QLabManager::instanceFor(const std::optional<QString>& instanceID, const std::optional<QString>& instanceLabel)
{
    QLabManager& main = mainLink();
    if (!instanceID || instanceID->isEmpty())
        return &main;
    if (main.m_instanceID == *instanceID)
        return &main;
    for (const auto& instance : main.m_extraInstances) {
        if (instance->m_instanceID == *instanceID)
            return instance.get();
    }
    const QString label = instanceLabel.value_or(QString()).trimmed();
    if (label.isEmpty())
        return nullptr;
    if (main.m_label.compare(label, Qt::CaseInsensitive) == 0)
        return &main;
    for (const auto& instance : main.m_extraInstances) {
        if (instance->m_label.compare(label, Qt::CaseInsensitive) == 0)
            return instance.get();
    }
    return nullptr;
}

// A copy, the link's own cues first and then each instance's in list order. On an extra instance
// it holds just its own.
QList<QLabRunningCue> QLabManager::allRunningCues() const
{
    QList<QLabRunningCue> all = m_runningCues;
    for (const auto& instance : m_extraInstances)
        all += instance->m_runningCues;
    return all;
}

bool QLabManager::anyConnected() const
{
    if (m_isConnected)
        return true;
    for (const auto& instance : m_extraInstances) {
        if (instance->m_isConnected)
            return true;
    }
    return false;
}

std::optional<QString> QLabManager::trimmedLabel() const
{
    const QString trimmed = m_label.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Limits change notices under heavy traffic to one in 100 ms: of calls at 0, 40, 99 and 100 ms,
// the first and last are recorded. The interval is measured on the monotonic clock, so a change of
// system time cannot stall it; the wall time is kept beside it.
void QLabManager::markActivity()
{
    const std::chrono::nanoseconds now = monoNow();
    if (m_lastActivityMono && now - *m_lastActivityMono < std::chrono::milliseconds(100))
        return;
    m_lastActivityMono = now;
    m_lastActivityAt = wallNow();
    changedState();
}

// 0 means that no reply listener is running.
quint16 QLabManager::listeningReplyPort() const
{
    return m_replyListening ? replyListeningPort() : 0;
}

// Always starts from a full disconnect, so calling it again is a reconnect. On the main link it
// takes the extras down as well and brings them back at the end; if the main link is disabled they
// stay down.
void QLabManager::connectLink()
{
    disconnectLink();
    if (!m_parent) {
        for (auto& instance : m_extraInstances)
            instance->disconnectLink();
    }
    if (!m_enabled)
        return;
    QLabManager& main = mainLink();
    // An extra receives its replies through the main link's listener, so it cannot run while the
    // main link is disabled.
    if (m_parent) {
        if (!main.m_enabled)
            return;
        if (m_host.trimmed().isEmpty()) {
            m_statusMessage = QStringLiteral("Enter the QLab computer's IP address");
            changedState();
            return;
        }
        const QSet<QString> local = gatherLocalAddresses();
        const QSet<QString>& loopback = QLabReplySource::loopbackHosts();
        auto isThisComputer = [&](const QString& host) { return loopback.contains(host) || local.contains(host); };
        // Only links ahead of this one are compared, so of two aimed at the same computer the
        // earlier keeps working and the later is refused. Stopping at this link also keeps it from
        // matching itself.
        std::vector<QLabManager*> earlier{&main};
        for (const auto& instance : main.m_extraInstances) {
            if (instance.get() == this)
                break;
            earlier.push_back(instance.get());
        }
        for (QLabManager* other : earlier) {
            if (!other->m_enabled)
                continue;
            // Different texts can mean one machine: a loopback name in one link and one of this
            // computer's own interface addresses in the other count as the same.
            if (other->m_host == m_host || (isThisComputer(other->m_host) && isThisComputer(m_host))) {
                m_statusMessage = QStringLiteral("Same computer as ")
                                  + (other->m_label.isEmpty() ? QStringLiteral("the main QLab") : other->m_label)
                                  + QStringLiteral(", not supported");
                changedState();
                return;
            }
        }
    }
    // Must come after disconnectLink, which clears the waiting flag. The resumed call goes through
    // all the checks above again, since settings may have changed meanwhile.
    if (!m_passcodeKnown) {
        // Goes on once the secret store answered (passcodeRead).
        m_connectWhenPasscodeKnown = true;
        m_statusMessage = QStringLiteral("Reading the passcode…");
        changedState();
        return;
    }
    QString starting = QStringLiteral("Starting");
    if (!m_label.isEmpty())
        starting += QLatin1Char(' ') + m_label;
    starting += QStringLiteral(", target ") + m_host + QLatin1Char(':') + QString::number(m_qlabPort)
                + QStringLiteral(", replies on ") + QString::number(main.m_replyPort);
    logLine(QStringLiteral("INFO"), starting);
    // The listener belongs to the main link and is asked for before the sending side opens, as
    // replies come in through it.
    main.ensureReplyListener();
    openSendConnection();
    // Each extra applies its own checks, so one that is disabled or refused does not hold up the
    // others.
    if (!m_parent) {
        for (auto& instance : m_extraInstances)
            instance->connectLink();
    }
}

// Closes this link only; on the main link the extras are left as they are. Clearing the waiting
// flag first keeps a late passcode answer from reopening a link that was closed meanwhile.
void QLabManager::disconnectLink()
{
    m_connectWhenPasscodeKnown = false;
    m_pollTimer.reset();
    m_keepAliveTimer.reset();
    m_handshakeTimer.reset();
    if (m_sendConn) {
        // Destroying it drops its handlers first: no cancelled state comes back.
        m_sendConn.reset();
        stopOwnPortHandOver();
        ++m_sendGeneration;
    }
    mainLink().releaseReplyListenerIfUnused();
    m_isConnected = false;
    m_canView = false;
    m_canEdit = false;
    m_canControl = false;
    m_accessSummary.clear();
    m_workspaceID.clear();
    m_authFailed = false;
    m_handshakeAttempts = 0;
    // Overwrites whatever was shown before, so a caller with a reason to report, such as
    // connectLink, sets its message after this call.
    m_statusMessage = QStringLiteral("Not connected");
    m_workspaceName.clear();
    // Emptied directly, with no qlabCueStopped call for the cues at this point.
    m_runningCues.clear();
    changedState();
}

const QColor& QLabManager::accentColor()
{
    static const QColor color = QColor::fromRgb(descriptorOf(CueSource::qlab).rgb);
    return color;
}

// Both sinks are optional. Telemetry is sent only when asked for, and knows two levels: "ERROR"
// becomes error and anything else, "INFO" included, becomes warning.
void QLabManager::logLine(const QString& level, const QString& message, bool telemetry)
{
    const Services& services = *m_services;
    if (services.log)
        services.log(level, QStringLiteral("qlab"), message);
    if (telemetry && services.telemetry)
        services.telemetry(level == QLatin1String("ERROR") ? QStringLiteral("error") : QStringLiteral("warning"),
                           QStringLiteral("qlab"), message);
}

void QLabManager::audit(const QString& detail)
{
    if (m_services->audit)
        m_services->audit(displayName(CueSource::qlab), detail, true);
}

// A supplied localAddresses function replaces the system's interface list entirely; the two are
// not merged.
QSet<QString> QLabManager::gatherLocalAddresses() const
{
    if (m_services->localAddresses)
        return m_services->localAddresses();
    QSet<QString> addresses;
    for (const NetworkInterfaceOption& option : listNetworkInterfaces())
        addresses.insert(option.address);
    return addresses;
}

QDateTime QLabManager::wallNow() const
{
    return m_services->wallClock ? m_services->wallClock() : QDateTime::currentDateTimeUtc();
}

std::chrono::nanoseconds QLabManager::monoNow() const
{
    return m_scheduler.clock().now();
}

// Gives -1 when no running cue has this ID. The index holds only until m_runningCues next changes.
int QLabManager::indexOfRunningCue(const QString& id) const
{
    for (int i = 0; i < m_runningCues.size(); ++i) {
        if (m_runningCues[i].id == id)
            return i;
    }
    return -1;
}

}  // namespace corvallet
