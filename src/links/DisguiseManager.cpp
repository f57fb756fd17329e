/*
 * Turns a disguise server's OSC messages into link status, section texts and one running cue, and
 * sends show-control commands back over UDP. start() opens the listener and a repeating watchdog;
 * messages then reach handleMessage(), which sorts them by address and passes sections to
 * openSection() and hints to applySectionHint(). m_openSectionName ties these together: a hint
 * counts only while a section is open, and the play mode Stop or stop() closes it. Status and cue
 * changes go through setStatus() and setRunningCues(), which signal only real differences.
 * sendCommand() needs no listener and makes its connection on first use.
 */
#include "links/DisguiseManager.h"

#include "foundation/JsonInteger.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"
#include "links/LinkOSCListener.h"
#include "links/LinksSettingsKeys.h"
#include "log/OutputAuditLog.h"
#include "model/CueSource.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"
#include "platform/net/UdpConnection.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

const QString kDisguiseSectionID = QStringLiteral("disguise-section");

// hours:minutes:seconds from the start of `text`.
std::optional<double> disguiseClock(QStringView text)
{
    // Only the leading run of digits, colons and points is read, so text after the clock does no
    // harm: "00:01:30.5 -00:00:29.5" gives 0 * 3600 + 1 * 60 + 30.5 = 90.5.
    qsizetype length = 0;
    while (length < text.size()
           && (text[length].isDigit() || text[length] == QLatin1Char(':') || text[length] == QLatin1Char('.')))
        ++length;
    const QList<QStringView> pieces = text.left(length).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Exactly three fields count; a clock with a fourth, such as "00:01:30:12", is refused rather
    // than misread.
    if (pieces.size() != 3)
        return std::nullopt;
    double values[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = QLocale::c().toDouble(pieces[i], &ok);
        if (!ok || !std::isfinite(values[i]))
            return std::nullopt;
    }
    return values[0] * 3600 + values[1] * 60 + values[2];
}

}  // namespace

// The base class is initialised before the members, so *environment.defaults is read before
// `environment` is moved into m_env.
DisguiseManager::DisguiseManager(Environment environment, QObject* parent)
    : MediaServerLink({LinksSettingsKeys::disguiseEnabled, LinksSettingsKeys::disguisePort, LinksSettingsKeys::disguiseHost,
                       LinksSettingsKeys::disguiseSendPort, 7400, 7401},
                      *environment.defaults, parent)
    , m_env(std::move(environment))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.disguise.recv")))
    , m_osc(std::make_unique<LinkOSCListener>(*m_queue, m_env.hub))
{
    // Later code uses the scheduler and the audit log without a null check, so both get their
    // defaults here.
    if (!m_env.scheduler)
        m_env.scheduler = &mainThreadScheduler();
    if (!m_env.audit)
        m_env.audit = &OutputAuditLog::shared();
    m_customLabelAddress = m_env.defaults->stringValue(LinksSettingsKeys::disguiseCustomLabelAddress).value_or(QString());
}

DisguiseManager::~DisguiseManager()
{
    // The users of m_queue go first; the empty block then waits for work they had already queued,
    // while the queue still exists.
    m_watchdog.reset();
    m_osc.reset();
    m_sendConn.reset();
    m_queue->sync([] {});
}

std::chrono::nanoseconds DisguiseManager::now() const
{
    return m_env.scheduler->clock().now();
}

quint64 DisguiseManager::malformedDatagrams() const
{
    return m_osc->malformedDatagrams();
}

void DisguiseManager::sendTargetChanged()
{
    m_sendConn.reset();
}

void DisguiseManager::setCustomLabelAddress(const QString& value)
{
    m_customLabelAddress = value;
    m_env.defaults->set(LinksSettingsKeys::disguiseCustomLabelAddress, value);
}

void DisguiseManager::start()
{
    // Makes a repeated start() harmless, and leaves a disabled link stopped with its status reset.
    stop();
    if (!enabled())
        return;
    startListener();
    m_watchdog = std::make_unique<Timer>(*m_env.scheduler);
    QPointer<DisguiseManager> self(this);
    m_watchdog->scheduleRepeating(std::chrono::milliseconds(500), [self] {
        if (self)
            self->checkHeartbeat();
    });
}

void DisguiseManager::restart()
{
    stop();
    start();
}

void DisguiseManager::stop()
{
    m_osc->stop();
    m_sendConn.reset();
    m_watchdog.reset();
    setStatus(false, false, QStringLiteral("Not listening"));
    m_openSectionName.reset();
    m_durationSentForSection.reset();
    setRunningCues({});
}

void DisguiseManager::startListener()
{
    const quint16 port = listenPort();
    m_osc->start(
        port, *m_env.scheduler, this,
        [this, port](NetConnectionState state, const QString& error) {
            // Preparing yields no status and changes nothing. The heartbeat alone decides
            // m_isConnected, so a change of the socket's state passes it through.
            if (const auto st = LinkOSCListener::status(state, port, error, m_isListening, m_statusMessage))
                setStatus(st->listening, m_isConnected, st->message);
        },
        [this](const OSCMessageView& message) { handleMessage(message); });
}

void DisguiseManager::handleMessage(const OSCMessageView& message)
{
    if (!m_isListening)
        setStatus(true, m_isConnected, m_statusMessage);
    const std::chrono::nanoseconds t = now();
    // Activity time moves in steps of at least 100 ms: messages at 0, 40 and 100 ms store 0 and
    // 100.
    if (!m_lastActivityAt || t - *m_lastActivityAt >= std::chrono::milliseconds(100))
        m_lastActivityAt = t;

    // The first matching word wins. Heartbeat, timecode and track position return early, so this
    // traffic never replaces m_lastMessage.
    const QString lower = message.addressText().toLower();
    if (lower.contains(QStringLiteral("heartbeat"))) {
        // Stored before the link is marked connected, so the watchdog never judges a new
        // connection by an old beat.
        m_lastBeat = t;
        ++m_heartbeatTick;
        if (!m_isConnected)
            setStatus(m_isListening, true, QStringLiteral("Connected"));
        emit heartbeat();
        return;
    }
    if (lower.contains(QStringLiteral("timecodeposition"))) {
        if (const auto timecode = LinkOSCListener::firstString(message))
            emit timecodeReceived(*timecode);
        return;
    }
    if (lower.contains(QStringLiteral("trackposition")))
        return;

    m_lastMessage = LinkOSCListener::messageText(message);
    emit lastMessageChanged();
    const QString first = LinkOSCListener::firstString(message).value_or(QString());
    // Tested before the next-section, play-mode and hint words, so a custom label address that
    // matches takes the message from them.
    if (namesCurrentSection(lower)) {
        m_currentSection = first;
        emit sectionChanged();
        openSection(first);
    } else if (lower.contains(QStringLiteral("nextsection"))) {
        m_nextSection = first;
        emit sectionChanged();
    } else if (lower.contains(QStringLiteral("playmode"))) {
        if (!first.isEmpty() && first != m_playMode) {
            m_playMode = first;
            emit sectionChanged();
            if (m_delegate)
                m_delegate->disguisePlayModeChanged(first);
        }
        // Outside the change test above: a repeated Stop still closes a section opened since the
        // last one. The same name may then open again as a new cue.
        if (first.compare(QStringLiteral("Stop"), Qt::CaseInsensitive) == 0) {
            setRunningCues({});
            m_openSectionName.reset();
            m_durationSentForSection.reset();
        }
    } else if (lower.contains(QStringLiteral("sectionhint"))) {
        if (!first.isEmpty())
            applySectionHint(first);
    }
}

bool DisguiseManager::namesCurrentSection(const QString& lowerAddress) const
{
    // A custom address replaces the "currentsection" word. "/d3/label" must equal the whole
    // address, "label" may stand anywhere in it, and one of blanks only matches nothing.
    if (m_customLabelAddress.isEmpty())
        return lowerAddress.contains(QStringLiteral("currentsection"));
    const QString custom = m_customLabelAddress.trimmed().toLower();
    if (custom.isEmpty())
        return false;
    if (custom.startsWith(QLatin1Char('/')))
        return lowerAddress == custom;
    return lowerAddress.contains(custom);
}

void DisguiseManager::openSection(const QString& text)
{
    const QString name = text.trimmed();
    if (name.isEmpty())
        return;
    // The server may repeat the current name; ignoring case, a repeat neither restarts the cue nor
    // tells the delegate again.
    if (name.compare(m_openSectionName.value_or(QString()), Qt::CaseInsensitive) == 0)
        return;
    m_openSectionName = name;
    m_durationSentForSection.reset();
    QLabRunningCue cue;
    cue.id = kDisguiseSectionID;
    cue.name = name;
    cue.startedAt = QDateTime::currentDateTimeUtc();
    cue.source = CueSource::disguise;
    setRunningCues({cue});
    if (m_delegate)
        m_delegate->disguiseSectionStarted(name);
}

std::optional<double> DisguiseManager::clockValueAfter(const QString& hint, QChar marker)
{
    // The marker can also occur in a name, so each occurrence is tried: in "Part-2 +00:01:30
    // -00:00:30" the first "-" yields one field and is passed over, the second gives 30.
    for (qsizetype at = hint.indexOf(marker); at >= 0; at = hint.indexOf(marker, at + 1)) {
        if (const auto value = disguiseClock(QStringView(hint).mid(at + 1)))
            return value;
    }
    return std::nullopt;
}

void DisguiseManager::applySectionHint(const QString& hint)
{
    if (!m_openSectionName)
        return;
    const std::optional<double> elapsed = clockValueAfter(hint, QLatin1Char('+'));
    const std::optional<double> remaining = clockValueAfter(hint, QLatin1Char('-'));
    if (!elapsed || !remaining)
        return;
    // Elapsed 30 and remaining 90 make a duration of 120 and a percentElapsed of 0.25.
    const double duration = *elapsed + *remaining;
    if (!(duration > 0))
        return;
    if (!m_runningCues.isEmpty()) {
        // Edited as a copy: setRunningCues() compares with m_runningCues and would see no change
        // if that were altered in place.
        QList<QLabRunningCue> cues = m_runningCues;
        QLabRunningCue& cue = cues.first();
        cue.duration = duration;
        cue.elapsed = *elapsed;
        const double percent = *elapsed / duration;
        cue.percentElapsed = std::isnan(percent) ? 0 : std::clamp(percent, 0.0, 1.0);
        // The start is moved back by the elapsed time, so a section joined midway gets its true
        // start, not the moment its name arrived.
        cue.startedAt = QDateTime::currentDateTimeUtc().addMSecs(-millisecondsOf(*elapsed).value_or(0));
        setRunningCues(cues);
    }
    // The delegate hears one duration per opened section; later hints only refresh the cue.
    if (m_durationSentForSection == m_openSectionName)
        return;
    m_durationSentForSection = m_openSectionName;
    if (m_delegate)
        m_delegate->disguiseSectionDurationKnown(*m_openSectionName, duration);
}

void DisguiseManager::checkHeartbeat()
{
    // Exactly 3 s of silence still counts as connected. With a check every 500 ms, the loss shows
    // up to about half a second later.
    if (!m_isConnected || !m_lastBeat || now() - *m_lastBeat <= heartbeatTimeout)
        return;
    setStatus(m_isListening, false,
              m_isListening ? QStringLiteral("Listening on :%1 · no heartbeat").arg(listenPort()) : m_statusMessage);
}

bool DisguiseManager::sendCommand(const QString& command, const QString& label)
{
    if (m_canFireCue && !m_canFireCue())
        return false;
    // A command name with pattern characters or a slash would address other
    // methods on the server; only the plain word goes out.
    static const QString patternCharacters = QStringLiteral("/*?[]{}# ,");
    // Checked before the connection is made, so a refused command sends nothing and leaves no
    // audit record.
    for (const QChar c : command)
        if (patternCharacters.contains(c) || c.unicode() < 0x20)
            return false;
    // Kept for later commands until stop() or sendTargetChanged() drops it; the next command then
    // reads host and port afresh.
    if (!m_sendConn) {
        QString target = host();
        while (!target.isEmpty() && (target.front() == QLatin1Char(' ') || target.front() == QLatin1Char('\t')))
            target.remove(0, 1);
        while (!target.isEmpty() && (target.back() == QLatin1Char(' ') || target.back() == QLatin1Char('\t')))
            target.chop(1);
        m_sendConn = std::make_unique<UdpConnection>(*m_queue, target, sendPort());
        m_sendConn->start([](NetConnectionState, const QString&) {}, [](const QByteArray&) {});
    }
    OSCPacket message;
    message.address = QStringLiteral("/d3/showcontrol/") + command;
    m_sendConn->send(message.encoded());
    m_env.audit->record(displayName(CueSource::disguise),
                        label + QStringLiteral(" → ") + host() + QLatin1Char(':') + QString::number(sendPort()), true);
    // Means the packet was handed to the connection; no reply is awaited.
    return true;
}

void DisguiseManager::announceOpenSection()
{
    // Repeats the start of a section that is already open, which openSection() would swallow as a
    // duplicate. Without a known play mode, or in Stop, nothing is announced.
    if (!m_openSectionName || m_openSectionName->isEmpty() || m_playMode.isEmpty()
        || m_playMode.compare(QStringLiteral("Stop"), Qt::CaseInsensitive) == 0)
        return;
    if (m_delegate)
        m_delegate->disguiseSectionStarted(*m_openSectionName);
}

void DisguiseManager::setStatus(bool listening, bool connected, const QString& message)
{
    if (m_isListening == listening && m_isConnected == connected && m_statusMessage == message)
        return;
    // The fields are set before the signal, so its slots read the new state.
    m_isListening = listening;
    m_isConnected = connected;
    m_statusMessage = message;
    emit statusChanged();
}

void DisguiseManager::setRunningCues(const QList<QLabRunningCue>& cues)
{
    if (m_runningCues == cues)
        return;
    m_runningCues = cues;
    emit runningCuesChanged();
}

}  // namespace corvallet
