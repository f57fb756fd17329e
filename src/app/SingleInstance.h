#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

class QLocalServer;

namespace corvallet {

// One running application per user. The first launch listens on a local
// socket only this user can reach; a later launch (a file or a
// "corvallet://" link opened from the desktop, or a plain start) hands its
// arguments over that socket and ends, and the first one opens them.
//
// Message: one JSON array of texts followed by a line feed, at most
// maxMessageBytes; the running instance answers "ok\n".
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxMessageBytes = 64 * 1024;

    // The socket in $XDG_RUNTIME_DIR (per user), else in the temporary folder
    // under a name that carries the user id.
    static QString socketPath();

    // Before the event loop runs (there is nothing on screen yet to keep
    // responsive): hands `arguments` to a running instance and answers
    // whether one took them. Waits at most `timeoutMs` for each step.
    static bool forwardToRunningInstance(const QStringList& arguments, const QString& path = socketPath(),
                                         int timeoutMs = 2000);

    // The files and links among command-line arguments: options (beginning
    // with "-") are skipped, "corvallet:" and "file:" texts are taken as
    // links, anything else as a path relative to `workingDirectory`.
    static QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& workingDirectory);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Listens on `path`, replacing a socket file no instance answers on.
    bool listen(const QString& path = socketPath());
    bool isListening() const;

signals:
    // Main thread: the arguments of a later launch, as it passed them
    // (paths already made absolute by the sender).
    void argumentsReceived(const QStringList& arguments);

private:
    void acceptConnections();

    QLocalServer* m_server = nullptr;
};

}  // namespace corvallet
