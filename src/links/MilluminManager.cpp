/*
 * Follows the column running in Millumin from its OSC messages and sends launch commands back.
 * Incoming messages pass from the listener to handleMessage, which sorts them by path into column
 * launches, column stops and media progress. A launch creates the single running cue; media
 * messages only refine its times, and do nothing without one. The active column, its duration and
 * the column whose length was already reported change together, so that the delegate hears a
 * length once per launch. Sending uses a connection of its own, opened at the first fire.
 */
#include "links/MilluminManager.h"

#include "foundation/JsonInteger.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "links/LinkOSCListener.h"
#include "links/LinksSettingsKeys.h"
#include "log/OutputAuditLog.h"
#include "model/CueSource.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCPacket.h"
#include "platform/net/UdpConnection.h"

#include <QDateTime>
#include <QLocale>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace corvallet {

// The base class is built first, so it reads environment.defaults before the move into m_env. That
// pointer must not be null: it has no fallback, unlike the scheduler and the audit log.
MilluminManager::MilluminManager(Environment environment, QObject* parent)
    : MediaServerLink({LinksSettingsKeys::milluminEnabled, LinksSettingsKeys::milluminPort, LinksSettingsKeys::milluminHost,
                       LinksSettingsKeys::milluminSendPort, 5005, 5000},
                      *environment.defaults, parent)
    , m_env(std::move(environment))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.millumin.recv")))
    , m_osc(std::make_unique<LinkOSCListener>(*m_queue, m_env.hub))
{
    if (!m_env.scheduler)
        m_env.scheduler = &mainThreadScheduler();
    if (!m_env.audit)
        m_env.audit = &OutputAuditLog::shared();
}

MilluminManager::~MilluminManager()
{
    // The listener and the connection both use *m_queue, so they go while it still exists; the
    // empty task then waits its turn behind work already on the queue.
    m_osc.reset();
    m_sendConn.reset();
    m_queue->sync([] {});
}

quint64 MilluminManager::malformedDatagrams() const
{
    return m_osc->malformedDatagrams();
}

void MilluminManager::sendTargetChanged()
{
    // Dropping the connection is enough: the next fireColumn opens one to the new host and port.
    m_sendConn.reset();
}

void MilluminManager::start()
{
    // Starting always begins from the stopped state, so a second start also clears the running
    // cue, and a disabled link ends up stopped.
    stop();
    if (!enabled())
        return;
    // Captured by value below, so status texts keep naming the port this start used even if the
    // setting changes; a new port takes effect at the next start.
    const quint16 port = listenPort();
    m_osc->start(
        port, *m_env.scheduler, this,
        [this, port](NetConnectionState state, const QString& error) {
            // No result means the state leaves the status as it is.
            if (const auto st = LinkOSCListener::status(state, port, error, m_isListening, m_statusMessage))
                setStatus(st->listening, st->message);
        },
        [this](const OSCMessageView& message) { handleMessage(message); });
}

void MilluminManager::restart()
{
    stop();
    start();
}

void MilluminManager::stop()
{
    m_osc->stop();
    m_sendConn.reset();
    setStatus(false, QStringLiteral("Not listening"));
    setRunningCues({});
    m_activeColumnIndex.reset();
    m_durationSentForIndex.reset();
    m_activeDuration = 0;
}

std::optional<int> MilluminManager::firstNumericArgument(std::span<const OSCArgumentView> arguments)
{
    for (const OSCArgumentView& argument : arguments) {
        if (argument.kind() == OSCArgument::Kind::int32)
            return argument.intValue();
        if (argument.kind() == OSCArgument::Kind::float32) {
            // The fraction is cut off, so 3.9 names column 3. The range check comes before the
            // cast because converting an out-of-range double to int is undefined; a bad float ends
            // the search rather than passing on to later arguments.
            const double value = std::trunc(double(argument.floatValue()));
            // A column no 32-bit index can name is no column.
            if (!std::isfinite(value) || value < -2147483648.0 || value > 2147483647.0)
                return std::nullopt;
            return int(value);
        }
    }
    return std::nullopt;
}

std::optional<double> MilluminManager::numberArgument(std::span<const OSCArgumentView> arguments, std::size_t position)
{
    if (position >= arguments.size())
        return std::nullopt;
    const OSCArgumentView& argument = arguments[position];
    switch (argument.kind()) {
    case OSCArgument::Kind::int32:
        return double(argument.intValue());
    case OSCArgument::Kind::float32: {
        const double value = argument.floatValue();
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    case OSCArgument::Kind::string: {
        const QString text = argument.stringText();
        // Text with spaces around it is refused, so "12.5" is a number and " 12.5" is not.
        if (text.isEmpty() || text.trimmed() != text)
            return std::nullopt;
        bool ok = false;
        const double value = QLocale::c().toDouble(text, &ok);
        return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

void MilluminManager::handleMessage(const OSCMessageView& message)
{
    // An arriving message is itself a sign of listening; the status text stays as it was.
    if (!m_isListening)
        setStatus(true, m_statusMessage);
    const std::chrono::nanoseconds now = m_env.scheduler->clock().now();
    // The time moves on in steps of at least 100 ms: of messages at 0, 60 and 120 ms, the first
    // and third are noted.
    if (!m_lastActivityAt || now - *m_lastActivityAt >= std::chrono::milliseconds(100))
        m_lastActivityAt = now;
    const QString address = message.addressText();
    const QString lower = address.toLower();
    // Playback positions are left out, so they neither replace the last message shown nor emit its
    // signal.
    if (!lower.contains(QStringLiteral("normalizedtime")) && !lower.contains(QStringLiteral("/media/time"))) {
        m_lastMessage = LinkOSCListener::messageText(message);
        emit lastMessageChanged();
    }
    // Nine is the length of "/millumin", so "/Millumin/board/launchedColumn" and
    // "/board/launchedColumn" both become "/board/launchedcolumn".
    const QString path = lower.startsWith(QStringLiteral("/millumin")) ? address.mid(9).toLower() : lower;
    // The arguments read in place, the datagram's own bytes under them.
    QVarLengthArray<OSCArgumentView, 8> arguments;
    for (const OSCArgumentView& argument : message.arguments())
        arguments.append(argument);
    const std::span<const OSCArgumentView> all(arguments.constData(), std::size_t(arguments.size()));
    const bool hasArguments = !all.empty();
    if (path == QStringLiteral("/board/launchedcolumn") && hasArguments) {
        // A launch with no usable number counts as column 0.
        launch(firstNumericArgument(all).value_or(0), LinkOSCListener::firstString(message).value_or(QString()));
        return;
    }
    if (path == QStringLiteral("/board/stoppedcolumn") && hasArguments) {
        stopColumn(firstNumericArgument(all).value_or(0));
        return;
    }
    if (path.contains(QStringLiteral("media")) || path.contains(QStringLiteral("normalizedtime"))) {
        handleMedia(path, all);
        return;
    }
    if (path == QStringLiteral("/info") && hasArguments && all.front().kind() == OSCArgument::Kind::string) {
        const QString named = all.front().stringText().toLower();
        // Board entries are skipped before the media test, so one whose name contains "media" is
        // not taken for progress.
        if (named.startsWith(QStringLiteral("board/")) || named.startsWith(QStringLiteral("/board/")))
            return;
        // The first argument is the path here; it is cut off so that handleMedia finds its values
        // at the same positions as in a direct message.
        if (named.contains(QStringLiteral("media")) || named.contains(QStringLiteral("normalizedtime")))
            handleMedia(named, all.subspan(1));
    }
}

void MilluminManager::launch(int column, const QString& name)
{
    m_lastColumnIndex = column;
    m_lastColumnName = name;
    emit columnChanged();
    m_activeColumnIndex = column;
    m_activeDuration = 0;
    // Cleared even when the same column is launched again, so its length is reported anew.
    m_durationSentForIndex.reset();
    QLabRunningCue cue;
    cue.id = QStringLiteral("millumin-column");
    cue.number = QString::number(column);
    // Only the cue gets the substitute name; the delegate receives the name as it came, possibly
    // empty.
    cue.name = name.isEmpty() ? QStringLiteral("Column %1").arg(column) : name;
    cue.startedAt = QDateTime::currentDateTimeUtc();
    cue.source = CueSource::millumin;
    setRunningCues({cue});
    if (m_delegate)
        m_delegate->milluminColumnLaunched(column, name);
}

void MilluminManager::stopColumn(int column)
{
    m_lastColumnIndex = column;
    emit columnChanged();
    // A late stop of another column leaves the cue alone: with column 2 launched, a stop of column
    // 1 only updates the last column and tells the delegate.
    if (m_activeColumnIndex == column) {
        setRunningCues({});
        m_activeColumnIndex.reset();
        m_activeDuration = 0;
        m_durationSentForIndex.reset();
    }
    if (m_delegate)
        m_delegate->milluminColumnStopped(column);
}

void MilluminManager::handleMedia(const QString& path, std::span<const OSCArgumentView> arguments)
{
    // Also guards updateRunningCue, which takes the first cue without checking.
    if (m_runningCues.isEmpty())
        return;
    if (path.contains(QStringLiteral("/media/time"))) {
        const double elapsed = numberArgument(arguments, 0).value_or(0);
        // A time message without a length keeps the one already known.
        if (const auto length = numberArgument(arguments, 1))
            m_activeDuration = *length;
        updateRunningCue(elapsed, m_activeDuration);
        reportLength();
    } else if (path.contains(QStringLiteral("mediastarted"))) {
        m_activeDuration = numberArgument(arguments, 2).value_or(0);
        updateRunningCue(0, m_activeDuration);
        reportLength();
    } else if (path.contains(QStringLiteral("mediastopped"))) {
        // The column keeps running without its media; only the times go back to zero.
        m_activeDuration = 0;
        updateRunningCue(0, 0);
    } else if (path.contains(QStringLiteral("normalizedtime"))) {
        double position = 0;
        for (const OSCArgumentView& argument : arguments) {
            if (argument.kind() == OSCArgument::Kind::float32) {
                const double value = argument.floatValue();
                // The first float decides, held to 0...1: 0.25 of a duration of 120 gives 30
                // elapsed, and a value that is not finite counts as 0.
                position = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0;
                break;
            }
        }
        updateRunningCue(m_activeDuration > 0 ? position * m_activeDuration : 0, m_activeDuration);
    }
}

void MilluminManager::updateRunningCue(double elapsed, double duration)
{
    QList<QLabRunningCue> cues = m_runningCues;
    QLabRunningCue& cue = cues.first();
    cue.duration = duration;
    cue.elapsed = elapsed;
    // Elapsed 30 of 120 gives 0.25, and 130 of 120 is capped at 1; an unknown duration gives 0
    // instead of a division by zero.
    cue.percentElapsed = duration > 0 ? std::min(elapsed / duration, 1.0) : 0;
    // The start is reckoned back from now, so it agrees with the elapsed time just reported; an
    // elapsed time that cannot be converted counts as 0.
    cue.startedAt = QDateTime::currentDateTimeUtc().addMSecs(-millisecondsOf(elapsed).value_or(0));
    setRunningCues(cues);
}

void MilluminManager::reportLength()
{
    if (!(m_activeDuration > 0) || !m_activeColumnIndex || m_durationSentForIndex == m_activeColumnIndex)
        return;
    // Noted before the delegate is called, so a call back into this method cannot report twice.
    // For column 4 with lengths 0, 120 and 125, only 120 is reported.
    m_durationSentForIndex = m_activeColumnIndex;
    if (m_delegate)
        m_delegate->milluminColumnDurationKnown(*m_activeColumnIndex, m_activeDuration);
}

bool MilluminManager::fireColumn(int column)
{
    // Without a check installed, firing is allowed.
    if (m_canFireCue && !m_canFireCue())
        return false;
    if (!m_sendConn) {
        m_sendConn = std::make_unique<UdpConnection>(*m_queue, host().trimmed(), sendPort());
        m_sendConn->start([](NetConnectionState, const QString&) {}, [](const QByteArray&) {});
    }
    OSCPacket message;
    message.address = QStringLiteral("/action/launchColumn");
    message.arguments.append(OSCArgument::int32(column));
    m_sendConn->send(message.encoded());
    m_env.audit->record(displayName(CueSource::millumin),
                        QStringLiteral("launchColumn %1 → %2:%3").arg(column).arg(host()).arg(sendPort()), true);
    // True means the command was handed to the connection; UDP gives no word of its arrival.
    return true;
}

void MilluminManager::setStatus(bool listening, const QString& message)
{
    if (m_isListening == listening && m_statusMessage == message)
        return;
    m_isListening = listening;
    m_statusMessage = message;
    emit statusChanged();
}

void MilluminManager::setRunningCues(const QList<QLabRunningCue>& cues)
{
    // An unchanged list emits nothing, so callers such as stop can set it freely.
    if (m_runningCues == cues)
        return;
    m_runningCues = cues;
    emit runningCuesChanged();
}

}  // namespace corvallet
