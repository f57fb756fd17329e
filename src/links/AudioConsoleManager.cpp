/*
 * Turns the byte stream of a console into scene recall signals. Bytes arrive on the connection's
 * queue, where LineInbox::read() cuts them into lines; takeLines() empties the inbox on the main
 * thread and passes each line through handleLine() to parseRCP(). A recall that brings its name is
 * reported at once, any other waits in m_pendingScene for an answer or the name timer. Opening and
 * stopping a connection both raise m_generation, and callbacks carry the number they were made
 * with, so those of an earlier connection are told apart and ignored.
 */
#include "links/AudioConsoleManager.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "links/LinksSettingsKeys.h"
#include "log/AppLog.h"
#include "platform/net/TcpConnection.h"

#include <QPointer>
#include <QStringDecoder>

#include <cmath>
#include <deque>
#include <limits>
#include <mutex>

namespace corvallet {

namespace {


// An optional sign and digits only, within 64 bits.
std::optional<qint64> consoleInteger(const QString& token)
{
    qsizetype at = 0;
    if (!token.isEmpty() && (token[0] == QLatin1Char('+') || token[0] == QLatin1Char('-')))
        at = 1;
    // A sign with nothing after it is no number.
    if (at >= token.size())
        return std::nullopt;
    // Checked by hand because toLongLong() also accepts surrounding whitespace, which a quoted
    // token can contain.
    for (qsizetype i = at; i < token.size(); ++i)
        if (token[i] < QLatin1Char('0') || token[i] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = token.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Strips spaces and tabs only. A host of nothing but blanks comes back empty, which restart()
// takes as no host at all; m_host itself keeps the text as it was set.
QString consoleTrimmedHost(const QString& host)
{
    qsizetype begin = 0;
    qsizetype end = host.size();
    while (begin < end && (host[begin] == QLatin1Char(' ') || host[begin] == QLatin1Char('\t')))
        ++begin;
    while (end > begin && (host[end - 1] == QLatin1Char(' ') || host[end - 1] == QLatin1Char('\t')))
        --end;
    return host.mid(begin, end - begin);
}

}  // namespace

// The state shared by the connection's queue and the main thread, with `lock` guarding all of it.
// The callback holds it by shared_ptr, so it stays alive for as long as a callback may use it.
// `buffer` is the line still without its line feed, and `scenes` equals the number of entries in
// `waiting` that are marked as scene lines.
struct AudioConsoleManager::LineInbox {
    mutable std::mutex lock;
    QByteArray buffer;
    bool discardingLongLine = false;
    quint64 droppedLines = 0;
    // In order; `scene`: a line the scene reading acts on.
    std::deque<std::pair<bool, QString>> waiting;
    std::size_t scenes = 0;
    quint64 scenesDropped = 0;
    bool posted = false;
    bool floodSaid = false;
    quint64 generation = 0;

    // Has to cover each line parseRCP() acts on, since a line judged otherwise here may be
    // discarded before it is handled.
    static bool isSceneLine(const QString& line)
    {
        const QStringList parts = tokens(line);
        if (parts.size() < 2)
            return false;
        const QString first = parts[0].toLower();
        const QString second = parts[1].toLower();
        return (first == QStringLiteral("ok") || first == QStringLiteral("notify"))
               && (second.startsWith(QStringLiteral("ssinfo_ex")) || second.startsWith(QStringLiteral("sscurrent"))
                   || second.startsWith(QStringLiteral("ssrecall")));
    }

    // Forgets the half line and the waiting lines of the connection before, so that its last bytes
    // are not joined to the first of the new one. droppedLines goes on counting.
    void restart(quint64 connection)
    {
        const std::lock_guard hold(lock);
        generation = connection;
        buffer.clear();
        discardingLongLine = false;
        waiting.clear();
        scenes = 0;
    }

    // Runs with `lock` already held by read(); std::mutex is not recursive, so it must not be
    // locked here again.
    void add(const QString& line)
    {
        if (line.isEmpty())
            return;
        const bool scene = isSceneLine(line);
        if (scene) {
            // At the limit the new line is refused and the older ones stay, so the recalls that
            // are kept remain in order.
            if (scenes >= kScenesWaiting) {
                ++scenesDropped;
                return;
            }
            ++scenes;
        }
        waiting.emplace_back(scene, line);
        // Of the other lines only the last few are shown.
        if (!scene && waiting.size() - scenes > kShownLines) {
            // Always finds one: the line just added is itself not a scene line. The seventh such
            // line pushes out the first, and scene lines in between stay where they are.
            const auto oldest = std::find_if(waiting.begin(), waiting.end(), [](const auto& w) { return !w.first; });
            waiting.erase(oldest);
        }
    }

    // Reads `bytes` of `connection`; whether the main thread is to be woken.
    bool read(QByteArrayView bytes, quint64 connection)
    {
        const std::lock_guard hold(lock);
        // Bytes of a connection that has since been replaced or stopped.
        if (connection != generation)
            return false;
        qsizetype start = 0;
        for (;;) {
            const qsizetype feed = bytes.indexOf('\n', start);
            if (feed < 0)
                break;
            // This feed ends the overlong line. Its tail is skipped, and the next line is read
            // normally.
            if (discardingLongLine) {
                discardingLongLine = false;
            } else {
                buffer.append(bytes.constData() + start, feed - start);
                // Stateless, so each line is judged alone and a character cut off at its end
                // counts as an error too.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                const QString line = decoder.decode(buffer);
                if (decoder.hasError())
                    ++droppedLines;
                else
                    add(line.trimmed());
            }
            buffer.clear();
            start = feed + 1;
        }
        if (!discardingLongLine) {
            buffer.append(bytes.constData() + start, bytes.size() - start);
            // A console that sends no line feed must not fill memory: the
            // line is dropped up to its end.
            if (buffer.size() > maxLineBytes) {
                buffer.clear();
                discardingLongLine = true;
                ++droppedLines;
            }
        }
        if (posted || (waiting.empty() && scenesDropped == 0))
            return false;
        posted = true;
        return true;
    }
};

// Only loads the settings. No connection is opened here, even when enabled; that takes a call to
// restart() or to a setter. `defaults` is used without a check, while a null scheduler is replaced
// by the main thread's.
AudioConsoleManager::AudioConsoleManager(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.audioconsole")))
{
    m_lines = std::make_shared<LineInbox>();
    if (!m_env.scheduler)
        m_env.scheduler = &mainThreadScheduler();
    UserDefaults& d = *m_env.defaults;
    m_enabled = d.boolValue(LinksSettingsKeys::audioConsoleEnabled).value_or(false);
    m_host = d.stringValue(LinksSettingsKeys::audioConsoleHost).value_or(QString());
    const qint64 port = d.integerFor(LinksSettingsKeys::audioConsolePort);
    // 0 means no port of its own, and effectivePort() then gives the default.
    m_port = port < 0 || port > 65535 ? 0 : quint16(port);
}

AudioConsoleManager::~AudioConsoleManager()
{
    m_reconnect.cancel();
    m_nameWait.cancel();
    // The connection works on m_queue, so it goes first. The empty job then waits for what is
    // already on the queue.
    m_connection.reset();
    m_queue->sync([] {});
}

void AudioConsoleManager::setEnabled(bool value)
{
    m_enabled = value;
    m_env.defaults->set(LinksSettingsKeys::audioConsoleEnabled, value);
    value ? restart() : stop();
}

// Setting the host ends the current connection even if the text is the same, as setPort() does
// too.
void AudioConsoleManager::setHost(const QString& value)
{
    m_host = value;
    m_env.defaults->set(LinksSettingsKeys::audioConsoleHost, value);
    m_enabled ? restart() : stop();
}

QString AudioConsoleManager::consoleTypeName(ConsoleType type)
{
    switch (type) {
    case ConsoleType::yamahaRCP:
        return QStringLiteral("Yamaha (RCP)");
    }
    return {};
}

void AudioConsoleManager::setConsoleType(ConsoleType value)
{
    m_type = value;
    m_env.defaults->set(LinksSettingsKeys::audioConsoleType, QStringLiteral("yamahaRCP"));
    m_enabled ? restart() : stop();
}

void AudioConsoleManager::setPort(int value)
{
    // Checked before narrowing: 70000 would otherwise wrap to 4464.
    m_port = value < 0 || value > 65535 ? 0 : quint16(value);
    m_env.defaults->set(LinksSettingsKeys::audioConsolePort, int(m_port));
    m_enabled ? restart() : stop();
}

void AudioConsoleManager::restart()
{
    // Comes before the checks, so that switching off or blanking the host also closes the
    // connection in use.
    stop();
    if (!m_enabled || consoleTrimmedHost(m_host).isEmpty())
        return;
    openConnection();
}

void AudioConsoleManager::stop()
{
    // Raised before the cancel, so whatever state the old connection still announces is ignored.
    // That is why setConnected(false) is called here directly.
    ++m_generation;
    m_reconnect.cancel();
    if (m_connection) {
        m_connection->cancel();
        m_connection.reset();
    }
    m_lines->restart(m_generation);
    setConnected(false);
}

void AudioConsoleManager::openConnection()
{
    // The connection it replaces is cancelled first: its socket never
    // outlives the new one's start.
    if (m_connection) {
        m_connection->cancel();
        m_connection.reset();
    }
    // The inbox must have the new number before start(), or the first bytes would be refused as
    // belonging to another connection.
    const quint64 generation = ++m_generation;
    m_lines->restart(generation);
    ++m_connections;
    m_connection = std::make_unique<TcpConnection>(*m_queue, consoleTrimmedHost(m_host), effectivePort());
    // The callbacks run on the queue and only carry this pointer along. It is tested on the main
    // thread, where the object lives, inside runOnMain().
    QPointer<AudioConsoleManager> self(this);
    m_connection->start(
        [self, generation](NetConnectionState state, const QString&) {
            runOnMain([self, generation, state] {
                if (self && self->m_generation == generation)
                    self->stateChanged(int(state), generation);
            });
        },
        [self, generation, inbox = m_lines](const QByteArray& bytes) {
            // Read here; the main thread woken once for all that comes
            // before it takes them.
            if (!inbox->read(bytes, generation))
                return;
            runOnMain([self, generation, inbox] {
                if (self && self->m_generation == generation)
                    self->takeLines(inbox);
            });
        });
}

// The state comes as an int because the header does not declare NetConnectionState.
void AudioConsoleManager::stateChanged(int state, quint64 generation)
{
    switch (NetConnectionState(state)) {
    case NetConnectionState::ready:
        setConnected(true);
        // The answer is only shown among the recent lines; parseRCP() does not act on it.
        sendLine(QStringLiteral("devinfo productname"));
        break;
    case NetConnectionState::failed:
        // Also the end of the stream and a failed read.
        setConnected(false);
        scheduleReconnect(generation);
        break;
    case NetConnectionState::cancelled:
        setConnected(false);
        break;
    case NetConnectionState::preparing:
        break;
    }
}

void AudioConsoleManager::scheduleReconnect(quint64 generation)
{
    QPointer<AudioConsoleManager> self(this);
    // Leaves one timer at most. The wait is the same after each failure, and there is no limit on
    // the number of tries.
    m_reconnect.cancel();
    m_reconnect = m_env.scheduler->schedule(reconnectDelay, [self, generation] {
        // A stop or a newer connection during the wait has changed the generation, and this
        // attempt is then dropped.
        if (self && self->m_enabled && self->m_generation == generation)
            self->openConnection();
    });
}

void AudioConsoleManager::sendLine(const QString& line)
{
    // Without a connection the line is discarded, not kept for later.
    if (m_connection)
        m_connection->send(line.toUtf8() + '\n');
}

quint64 AudioConsoleManager::droppedLines() const
{
    const std::lock_guard hold(m_lines->lock);
    return m_lines->droppedLines;
}

std::size_t AudioConsoleManager::waitingLines() const
{
    const std::lock_guard hold(m_lines->lock);
    return m_lines->waiting.size();
}

// Inbox and manager both start at generation 0 and are raised together, so this also works when no
// connection was ever opened.
void AudioConsoleManager::handleBytes(const QByteArray& bytes)
{
    const std::shared_ptr<LineInbox> inbox = m_lines;
    if (inbox->read(bytes, m_generation))
        takeLines(inbox);
}

void AudioConsoleManager::takeLines(const std::shared_ptr<LineInbox>& inbox)
{
    std::deque<std::pair<bool, QString>> taken;
    quint64 dropped = 0;
    bool say = false;
    {
        const std::lock_guard hold(inbox->lock);
        inbox->posted = false;
        // Takes all lines out under the lock and handles them after it is released. Handling emits
        // signals, and a slot that calls stop() or droppedLines() would lock the same mutex again
        // and hang.
        std::swap(taken, inbox->waiting);
        inbox->scenes = 0;
        dropped = inbox->scenesDropped;
        // Said once as it begins; again after a batch that dropped none.
        if (dropped > 0)
            say = !std::exchange(inbox->floodSaid, true);
        else
            inbox->floodSaid = false;
        inbox->scenesDropped = 0;
    }
    if (say)
        applog::warn(QStringLiteral("links"),
                     QStringLiteral("Audio console at %1 sends scene lines faster than they can be read: dropped %2 "
                                    "(more than %3 waiting at once)")
                         .arg(consoleTrimmedHost(m_host))
                         .arg(dropped)
                         .arg(kScenesWaiting));
    for (const auto& [scene, line] : taken)
        handleLine(line);
}

void AudioConsoleManager::handleLine(const QString& line)
{
    if (line.isEmpty())
        return;
    const std::chrono::nanoseconds now = m_env.scheduler->clock().now();
    // Moves on at most once per 100 ms: of lines at 0, 40 and 120 ms the first and last are
    // recorded, so the time may lag a little behind the last line.
    if (!m_lastActivityAt || now - *m_lastActivityAt >= std::chrono::milliseconds(100))
        m_lastActivityAt = now;
    m_recentLines.append(line);
    while (m_recentLines.size() > 6)
        m_recentLines.removeFirst();
    m_lastMessage = m_recentLines.join(QLatin1Char('\n'));
    emit lastMessageChanged();
    parseRCP(line);
}

// `any` records that a token has begun, so "" in quotes gives an empty token while a run of spaces
// gives none. A quote that is never closed takes the rest of the line, spaces included, into the
// last token.
QStringList AudioConsoleManager::tokens(const QString& line)
{
    QStringList result;
    QString current;
    bool quoted = false;
    bool any = false;
    for (const QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
            continue;
        }
        if (c == QLatin1Char(' ') && !quoted) {
            if (any)
                result.append(current);
            current.clear();
            any = false;
            continue;
        }
        current.append(c);
        any = true;
    }
    if (any)
        result.append(current);
    return result;
}

// Handles two kinds of line: the answer to a name request, and a current-scene or recall line,
// which may start such a request. Anything else is ignored.
void AudioConsoleManager::parseRCP(const QString& line)
{
    const QStringList parts = tokens(line);
    if (parts.size() < 2)
        return;
    const QString first = parts[0].toLower();
    const QString second = parts[1].toLower();
    if (first == QStringLiteral("ok") && second == QStringLiteral("ssinfo_ex")) {
        if (!m_pendingScene)
            return;
        QString name;
        // The first token containing a space is taken as the name, since only a quoted token can
        // contain one.
        for (const QString& token : parts)
            if (token.contains(QLatin1Char(' '))) {
                name = token;
                break;
            }
        // For a name of one word: OK ssinfo_ex scene_a 4 "Verse" passes over scene_a and 4 and
        // gives Verse. If nothing is left, the scene is reported without a name.
        if (name.isEmpty())
            for (qsizetype i = 2; i < parts.size(); ++i)
                if (!consoleInteger(parts[i]) && !parts[i].toLower().contains(QStringLiteral("scene"))) {
                    name = parts[i];
                    break;
                }
        // Ends the wait for good: even a timer already on its way finds another generation and
        // reports nothing.
        ++m_sceneNameGeneration;
        m_nameWait.cancel();
        const double number = m_pendingScene->number;
        m_pendingScene.reset();
        report(number, name);
        return;
    }
    if (!second.startsWith(QStringLiteral("sscurrent")) && !second.startsWith(QStringLiteral("ssrecall")))
        return;
    if (first != QStringLiteral("notify") && first != QStringLiteral("ok"))
        return;
    if (parts.size() == 2)
        return;
    // The token with "scene" in it marks where the scene's numbers begin; a line without one is
    // ignored.
    qsizetype sceneAt = -1;
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (parts[i].toLower().contains(QStringLiteral("scene"))) {
            sceneAt = i;
            break;
        }
    if (sceneAt < 0)
        return;
    QList<qint64> numbers;
    for (qsizetype i = sceneAt + 1; i < parts.size(); ++i)
        if (const auto value = consoleInteger(parts[i]))
            numbers.append(*value);
    if (numbers.isEmpty())
        return;
    // The last number counts unless the setting picks another, counted from 0. With 0 and 12 in
    // the line the result is 12, or 0 for a setting of 0; a setting past the end leaves 12.
    qint64 consoleNumber = numbers.last();
    if (const auto index = m_env.defaults->integerValue(LinksSettingsKeys::audioConsoleSceneTokenIndex); index && *index >= 0 && *index < numbers.size())
        consoleNumber = numbers[qsizetype(*index)];
    const QString sceneToken = parts[sceneAt];
    // Without a setting, a token such as scene_a adds 1, so its number 4 is reported as 5, while
    // other scene tokens add nothing.
    const qint64 offset = m_env.defaults->integerValue(LinksSettingsKeys::audioConsoleSceneNumberOffset)
                              .value_or(sceneToken.toLower().startsWith(QStringLiteral("scene_")) ? 1 : 0);
    // Summed as doubles: no 64-bit overflow whatever the console and the offset.
    const double sceneNumber = double(consoleNumber) + double(offset);
    QString name;
    for (qsizetype i = sceneAt + 1; i < parts.size(); ++i)
        if (parts[i].contains(QLatin1Char(' '))) {
            name = parts[i];
            break;
        }
    // The line already holds a name, so no question is needed. A scene still waiting gives way to
    // this one, and its timer then finds nothing pending.
    if (!name.isEmpty()) {
        m_pendingScene.reset();
        report(sceneNumber, name);
        return;
    }
    // One scene waits at a time; a newer recall takes the place of the one before.
    m_pendingScene = PendingScene{sceneNumber, consoleNumber};
    const quint64 wait = ++m_sceneNameGeneration;
    if (m_connection)
        sendLine(QStringLiteral("ssinfo_ex %1 %2").arg(sceneToken).arg(consoleNumber));
    m_nameWait.cancel();
    QPointer<AudioConsoleManager> self(this);
    m_nameWait = m_env.scheduler->schedule(nameWait, [self, wait] {
        // Reports only if no answer and no later recall has come since this timer was set.
        if (!self || self->m_sceneNameGeneration != wait || !self->m_pendingScene)
            return;
        const double number = self->m_pendingScene->number;
        self->m_pendingScene.reset();
        self->report(number, QString());
    });
}

void AudioConsoleManager::report(double number, const QString& name)
{
    emit sceneRecalled(number, name);
}

void AudioConsoleManager::setConnected(bool value)
{
    if (m_isConnected == value)
        return;
    // Set before the signal, so that a slot reading isConnected() sees the new value.
    m_isConnected = value;
    emit connectedChanged();
}

}  // namespace corvallet
