#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class QObject;

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class SecretFile;
class SerialQueue;

// Secrets (tokens, PINs, passwords) by account, under the application's bundle
// identifier. Reads are served from a write-through memory cache; a failing
// backend reads as absent. Secrets never go to the defaults or logs.
//
// Every backend and fallback file call runs on the store's own queue
// "com.corvallet.secrets" (one thread), in the order the calls were made, so
// the secret service (which may take seconds to answer, or never answer) and
// the disk are never waited on by the caller of the asynchronous forms. The
// main thread uses those: their results come back on the main thread in the
// order the calls were made. The synchronous forms wait for the queue; they
// are for workers (the account's and the crew's secret queues) and for the
// callers that cannot go on without the value.
//
// A store with a fallback file keeps every secret the backend refuses (no
// secret service answers: a headless or kiosk machine with no D-Bus session)
// in that file instead, readable only by this user (SecretFile), and says so
// once through the notice handler. What the file holds is newer than what the
// backend holds: reads look there first; a later write the backend takes
// clears the file's entry. So a secret is never lost for want of a keyring,
// and a write answers false only when neither place took it.
class SecretStore {
public:
    // Where secrets live beyond the cache.
    class Backend {
    public:
        virtual ~Backend() = default;
        virtual std::optional<QString> read(const QString& service, const QString& account) = 0;
        virtual bool write(const QString& service, const QString& account, const QString& secret) = 0;
        virtual bool remove(const QString& service, const QString& account) = 0;
    };

    // Keeps secrets for the life of the process only (tests, and machines
    // without a secret service).
    static std::unique_ptr<Backend> makeInMemoryBackend();

    // `fallbackFile` empty: no fallback (what the backend refuses is refused).
    explicit SecretStore(std::unique_ptr<Backend> backend = makeInMemoryBackend(),
                         QString service = QString(), QString fallbackFile = QString());
    ~SecretStore();

    // The application's store: the desktop's secret service with the
    // fallback file (every secret goes to the file in a build without
    // QtKeychain). Tests get the in-memory backend and no file.
    static SecretStore& shared();
    // <config>/Corvallet/secrets.json.
    static QString standardFallbackFilePath();

    QString service() const { return m_service; }
    // Empty without a fallback file.
    QString fallbackFilePath() const;

    // Called once per store (on the store's queue), the
    // first time a secret is kept in or read from the fallback file; a notice
    // from before the handler was set is handed to it when it is set. The
    // message names the file, never a secret.
    void setNoticeHandler(std::function<void(const QString& message)> handler);
    // Whether the value of `account` last written or read lives in the
    // fallback file (for the settings that hold it to say so). Never waits.
    bool isKeptInFallbackFile(const QString& account);

    // Asynchronous forms, called on the main thread: the work runs on the
    // store's queue after every call made before it, and `done` runs on the
    // main thread in the same order, unless `context` is destroyed first.
    // A write or removal is in the cache at once (a read called after it, of
    // either form, sees it); a read answers what the store held when it was
    // called, or, not cached, what the backend held at its turn.
    void readAsync(const QString& account, const QObject* context,
                   std::function<void(std::optional<QString> secret)> done);
    void writeAsync(const QString& account, const QString& secret, const QObject* context = nullptr,
                    std::function<void(bool stored)> done = {});
    void removeAsync(const QString& account, const QObject* context = nullptr,
                     std::function<void(bool gone)> done = {});

    // Synchronous forms: thread-safe; a value not cached yet is read on the
    // store's queue (after every call made before) while the caller waits; a
    // write or removal waits for its turn on the queue. Not for the main thread, except
    // where nothing can go on without the value.
    std::optional<QString> read(const QString& account);
    // The cached value of `account` without asking the backend: none when
    // nothing is cached yet (the inner none: known to be absent). Never waits
    // on the backend.
    std::optional<std::optional<QString>> cachedRead(const QString& account);
    // Every secret value held in the cache (for a report that leaves this
    // computer to blank them out). Never waits on the backend.
    QStringList cachedValues();
    bool write(const QString& account, const QString& secret);
    bool remove(const QString& account);

private:
    // On the queue.
    std::optional<QString> readOnQueue(const QString& account);
    bool writeOnQueue(const QString& account, const QString& secret);
    bool removeOnQueue(const QString& account);
    void noteKeptInFile(const QString& account, bool inFile);

    std::unique_ptr<Backend> m_backend;  // used on m_queue only
    QString m_service;
    std::unique_ptr<SecretFile> m_file;  // none: no fallback; used on m_queue only
    std::mutex m_mutex;                  // the cache
    QHash<QString, std::optional<QString>> m_cache;  // none: known to be absent
    QSet<QString> m_inFile;                          // under m_mutex
    std::function<void(const QString&)> m_noticeHandler;  // under m_mutex
    QString m_pendingNotice;                              // under m_mutex
    bool m_noticeGiven = false;                           // under m_mutex
    // Last: destroyed first, after letting every call already made finish.
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace corvallet
