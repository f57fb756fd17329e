#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class SecretFile;

// Secrets (tokens, PINs, passwords) by account, under the application's bundle
// identifier. Reads are served from a write-through memory cache, so they are
// synchronous and cheap; a failing backend reads as absent. Secrets never go to
// the defaults or logs.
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

    // Called once per store (on the thread that first used the file), the
    // first time a secret is kept in or read from the fallback file; a notice
    // from before the handler was set is handed to it when it is set. The
    // message names the file, never a secret.
    void setNoticeHandler(std::function<void(const QString& message)> handler);
    // Whether the value of `account` last written or read lives in the
    // fallback file (for the settings that hold it to say so). Never waits.
    bool isKeptInFallbackFile(const QString& account);

    // Thread-safe. The backend is read without the store's lock held, so a
    // read on a worker never holds up cachedRead on another thread.
    std::optional<QString> read(const QString& account);
    // The cached value of `account` without asking the backend: none when
    // nothing is cached yet (the inner none: known to be absent). Never waits
    // on the backend.
    std::optional<std::optional<QString>> cachedRead(const QString& account);
    bool write(const QString& account, const QString& secret);
    bool remove(const QString& account);

private:
    void noteKeptInFile(const QString& account, bool inFile);

    std::unique_ptr<Backend> m_backend;
    QString m_service;
    std::unique_ptr<SecretFile> m_file;  // none: no fallback; used under m_backendMutex
    std::mutex m_mutex;         // the cache
    std::mutex m_backendMutex;  // one backend call at a time
    QHash<QString, std::optional<QString>> m_cache;  // none: known to be absent
    QSet<QString> m_inFile;                          // under m_mutex
    std::function<void(const QString&)> m_noticeHandler;  // under m_mutex
    QString m_pendingNotice;                              // under m_mutex
    bool m_noticeGiven = false;                           // under m_mutex
};

}  // namespace corvallet
