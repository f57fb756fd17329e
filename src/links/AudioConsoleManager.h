#pragma once

#include "foundation/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;
class TcpConnection;
class UserDefaults;

// Watches a digital mixing console over Yamaha's remote control protocol
// (RCP: text lines over TCP, port 49280 by default) and reports every scene
// recall as a scene number and name through sceneRecalled. It only asks: "devinfo
// productname" when connected and "ssinfo_ex" for a scene's name (answered
// within 0.3 s or reported without a name). A lost connection is replaced
// 3 s later, the old one cancelled first. Connection callbacks run on
// "com.corvallet.audioconsole", which splits the stream into lines; the main
// thread is woken once for all that came before it takes them, and of them
// takes every scene line (up to kScenesWaiting; a console that sends more
// before the main thread looks is no console, and what is past it is
// dropped, said once) and only the last kShownLines of the rest, which
// only update what is shown; all state changes on the main thread. Off by
// default.
class AudioConsoleManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY connectedChanged)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY lastMessageChanged)

public:
    enum class ConsoleType { yamahaRCP };

    struct Environment {
        UserDefaults* defaults = nullptr;  // required
        Scheduler* scheduler = nullptr;    // main thread; reconnect, name wait and activity times
    };

    explicit AudioConsoleManager(Environment environment, QObject* parent = nullptr);
    ~AudioConsoleManager() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool value);
    QString host() const { return m_host; }
    void setHost(const QString& value);
    ConsoleType consoleType() const { return m_type; }
    void setConsoleType(ConsoleType value);
    quint16 port() const { return m_port; }
    void setPort(int value);
    quint16 effectivePort() const { return m_port != 0 ? m_port : 49280; }

    bool isConnected() const { return m_isConnected; }
    // When the console last said something, on the scheduler's clock.
    std::optional<std::chrono::nanoseconds> lastActivityAt() const { return m_lastActivityAt; }
    // "Yamaha (RCP)".
    static QString consoleTypeName(ConsoleType type);
    QString lastMessage() const { return m_lastMessage; }
    int connectionCount() const { return m_connections; }
    // Lines dropped: not UTF-8, or longer than the buffer takes.
    quint64 droppedLines() const;
    // Lines read and waiting for the main thread: the scene lines in order
    // (at most kScenesWaiting), and of the others only the last
    // kShownLines, for what is shown.
    std::size_t waitingLines() const;
    static constexpr std::size_t kScenesWaiting = 256;
    static constexpr std::size_t kShownLines = 6;

    void restart();
    void stop();

    // Bytes of the stream, read as the connection's queue reads them (main
    // thread; tests call it).
    void handleBytes(const QByteArray& bytes);

    // RCP tokens: split at spaces outside double quotes, quotes removed.
    static QStringList tokens(const QString& line);
    static constexpr qsizetype maxLineBytes = 65536;
    static constexpr std::chrono::seconds reconnectDelay{3};
    static constexpr std::chrono::milliseconds nameWait{300};

signals:
    void connectedChanged();
    void lastMessageChanged();
    // scene number, scene name ("" when none was learnt); main thread.
    void sceneRecalled(double number, const QString& name);

private:
    void openConnection();
    void stateChanged(int state, quint64 generation);
    void scheduleReconnect(quint64 generation);
    void handleLine(const QString& line);
    void parseRCP(const QString& line);
    void report(double number, const QString& name);
    void sendLine(const QString& line);
    void setConnected(bool value);

    Environment m_env;
    std::unique_ptr<SerialQueue> m_queue;
    bool m_enabled = false;
    QString m_host;
    ConsoleType m_type = ConsoleType::yamahaRCP;
    quint16 m_port = 0;
    bool m_isConnected = false;
    QString m_lastMessage;
    std::optional<std::chrono::nanoseconds> m_lastActivityAt;
    std::unique_ptr<TcpConnection> m_connection;
    // The stream as the connection's queue reads it, into lines there.
    struct LineInbox;
    std::shared_ptr<LineInbox> m_lines;
    void takeLines(const std::shared_ptr<LineInbox>& inbox);
    quint64 m_generation = 0;
    int m_connections = 0;
    QStringList m_recentLines;
    struct PendingScene {
        double number = 0;
        qint64 index = 0;
    };
    std::optional<PendingScene> m_pendingScene;
    quint64 m_sceneNameGeneration = 0;
    DelayedWork m_reconnect;
    DelayedWork m_nameWait;
};

}  // namespace corvallet
