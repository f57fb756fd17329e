#include "platform/secrets/KeychainBackend.h"
#include "platform/secrets/SecretStore.h"

#include "foundation/AppInfo.h"
#include "foundation/MainThread.h"
#include "support/AwaySecretService.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>
#include <condition_variable>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace SecretStoreTest_cpp {

using namespace corvallet;

namespace {

// A backend that counts reads and can be made to fail.
class CountingBackend final : public SecretStore::Backend {
public:
    int reads = 0;
    bool failing = false;
    QHash<QString, QString> values;

    std::optional<QString> read(const QString& service, const QString& account) override
    {
        ++reads;
        if (failing || !values.contains(service + account)) {
            return std::nullopt;
        }
        return values.value(service + account);
    }
    bool write(const QString& service, const QString& account, const QString& secret) override
    {
        if (failing) return false;
        values.insert(service + account, secret);
        return true;
    }
    bool remove(const QString& service, const QString& account) override
    {
        values.remove(service + account);
        return !failing;
    }
};

}  // namespace

TEST(SecretStore, WritesThroughAndServesReadsFromItsCache)
{
    auto backend = std::make_unique<CountingBackend>();
    CountingBackend* raw = backend.get();
    raw->values.insert(AppInfo::bundleIdentifier() + QStringLiteral("stored"), QStringLiteral("s3cret"));
    SecretStore store(std::move(backend));
    EXPECT_EQ(store.service(), QStringLiteral("com.corvallet.Corvallet"));

    EXPECT_EQ(store.read(QStringLiteral("stored")), QStringLiteral("s3cret"));
    EXPECT_EQ(store.read(QStringLiteral("stored")), QStringLiteral("s3cret"));
    EXPECT_EQ(raw->reads, 1);

    EXPECT_TRUE(store.write(QStringLiteral("token"), QStringLiteral("abc")));
    EXPECT_EQ(raw->values.value(AppInfo::bundleIdentifier() + QStringLiteral("token")), QStringLiteral("abc"));
    EXPECT_EQ(store.read(QStringLiteral("token")), QStringLiteral("abc"));
    EXPECT_TRUE(store.remove(QStringLiteral("token")));
    EXPECT_FALSE(store.read(QStringLiteral("token")).has_value());
}

TEST(SecretStore, AFailingBackendReadsAsAbsent)
{
    auto backend = std::make_unique<CountingBackend>();
    backend->failing = true;
    SecretStore store(std::move(backend));
    EXPECT_FALSE(store.read(QStringLiteral("anything")).has_value());
    EXPECT_FALSE(store.write(QStringLiteral("anything"), QStringLiteral("x")));
}

// The application's own store, as on a machine whose session has no keyring
// (the test's home has no session bus): a secret lands in the private file
// beside the settings and reads back.
TEST(SecretStore, TheSharedStoreWithNoKeyringKeepsASecretInTheFileBesideTheSettings)
{
    SecretStore& shared = SecretStore::shared();
    EXPECT_EQ(shared.fallbackFilePath(), SecretStore::standardFallbackFilePath());
    EXPECT_TRUE(shared.fallbackFilePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/')));
    ASSERT_TRUE(shared.write(QStringLiteral("test.account"), QStringLiteral("value")));
    EXPECT_EQ(shared.read(QStringLiteral("test.account")), QStringLiteral("value"));
    EXPECT_TRUE(shared.isKeptInFallbackFile(QStringLiteral("test.account")));
    QFile file(shared.fallbackFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("test.account"));
    EXPECT_TRUE(shared.remove(QStringLiteral("test.account")));
    EXPECT_FALSE(shared.read(QStringLiteral("test.account")).has_value());
}

// ---- The fallback file ------------------------------------------------------

namespace {

struct SecretStoreFallbackFixture : ::testing::Test {
    QString folder = QDir(test::makeTempDir(QStringLiteral("secretfile"))).filePath(QStringLiteral("Corvallet"));
    QString file = folder + QStringLiteral("/secrets.json");
    std::shared_ptr<QHash<QString, QString>> serviceValues = std::make_shared<QHash<QString, QString>>();

    // A fresh store, as at the next launch: nothing cached.
    std::unique_ptr<SecretStore> launch(bool serviceAway)
    {
        return std::make_unique<SecretStore>(std::make_unique<test::AwaySecretService>(serviceValues, serviceAway),
                                             QString(), file);
    }
    QByteArray fileBytes() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

mode_t secretStoreModeOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

}  // namespace

TEST_F(SecretStoreFallbackFixture, WithNoServiceASecretGoesToAPrivateFileAndSurvivesTheNextLaunch)
{
    QStringList notices;
    {
        auto store = launch(true);
        ASSERT_TRUE(store->write(QStringLiteral("corvallet.notes.pin"), QStringLiteral("4821")));
        ASSERT_TRUE(store->write(QStringLiteral("corvallet.qlab.passcode"), QStringLiteral("9999")));
        EXPECT_TRUE(store->isKeptInFallbackFile(QStringLiteral("corvallet.notes.pin")));
        // Said once, also to a handler set after the fact; never the secret.
        store->setNoticeHandler([&notices](const QString& message) { notices.append(message); });
    }
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().contains(file));
    EXPECT_FALSE(notices.first().contains(QStringLiteral("4821")));
    EXPECT_EQ(secretStoreModeOf(file), mode_t(0600));
    EXPECT_EQ(secretStoreModeOf(folder) & 077, mode_t(0));
    // Written whole: no temporary left beside it.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);

    auto next = launch(true);
    EXPECT_EQ(next->read(QStringLiteral("corvallet.notes.pin")), std::optional<QString>(QStringLiteral("4821")));
    EXPECT_EQ(next->read(QStringLiteral("corvallet.qlab.passcode")), std::optional<QString>(QStringLiteral("9999")));
    EXPECT_TRUE(next->isKeptInFallbackFile(QStringLiteral("corvallet.notes.pin")));
}

TEST_F(SecretStoreFallbackFixture, AnExistingFolderOpenToOthersIsClosed)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(launch(true)->write(QStringLiteral("a"), QStringLiteral("secret")));
    EXPECT_EQ(secretStoreModeOf(folder), mode_t(0700));
    EXPECT_EQ(secretStoreModeOf(file), mode_t(0600));
}

TEST_F(SecretStoreFallbackFixture, TheFileStaysNewerThanTheServiceUntilTheServiceTakesAWrite)
{
    const QString account = QStringLiteral("token");
    ASSERT_TRUE(launch(false)->write(account, QStringLiteral("old")));
    EXPECT_FALSE(QFile::exists(file));

    // Away: the new value goes to the file and wins when the service is back.
    ASSERT_TRUE(launch(true)->write(account, QStringLiteral("new")));
    EXPECT_EQ(launch(false)->read(account), std::optional<QString>(QStringLiteral("new")));

    // Back: a write the service takes clears the file's copy.
    auto back = launch(false);
    ASSERT_TRUE(back->write(account, QStringLiteral("newest")));
    EXPECT_FALSE(back->isKeptInFallbackFile(account));
    EXPECT_FALSE(fileBytes().contains("new"));
    EXPECT_EQ(launch(true)->read(account), std::nullopt);  // the service holds it; the file does not
    EXPECT_EQ(launch(false)->read(account), std::optional<QString>(QStringLiteral("newest")));

    // Removed while away: it stays removed when the service, still holding
    // the older copy, is back; a removal the service takes clears the mark.
    ASSERT_TRUE(launch(true)->remove(account));
    EXPECT_EQ(launch(false)->read(account), std::nullopt);
    ASSERT_TRUE(launch(false)->remove(account));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(SecretStoreFallbackFixture, AWriteNeitherPlaceTakesIsRefused)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    // A folder where the file cannot be: the path is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(file));
    auto store = launch(true);
    EXPECT_FALSE(store->write(QStringLiteral("a"), QStringLiteral("secret")));
    EXPECT_FALSE(store->isKeptInFallbackFile(QStringLiteral("a")));
    // Without a fallback file the store refuses what the service refuses.
    auto backend = std::make_unique<CountingBackend>();
    backend->failing = true;
    SecretStore bare(std::move(backend));
    EXPECT_FALSE(bare.write(QStringLiteral("a"), QStringLiteral("x")));
    EXPECT_TRUE(bare.fallbackFilePath().isEmpty());
}

TEST_F(SecretStoreFallbackFixture, AnUnreadableFileIsSetAsideNotLost)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    auto store = launch(true);
    EXPECT_EQ(store->read(QStringLiteral("a")), std::nullopt);
    ASSERT_TRUE(store->write(QStringLiteral("a"), QStringLiteral("secret")));
    const QStringList aside = QDir(folder).entryList({QStringLiteral("secrets.json.corrupt-*")}, QDir::Files);
    EXPECT_EQ(aside.size(), 1);
    EXPECT_EQ(launch(true)->read(QStringLiteral("a")), std::optional<QString>(QStringLiteral("secret")));
}

// The real secret service client with no D-Bus session (a headless or kiosk
// machine): nothing answers, and the secret is kept in the file.
TEST_F(SecretStoreFallbackFixture, TheKeychainWithNoSessionBusFallsBackToTheFile)
{
    std::unique_ptr<SecretStore::Backend> keychain = makeKeychainBackend();
    if (!keychain)
        CORVALLET_MISSING() << "built without QtKeychain";
    // No session bus of the user's can answer: the test never touches a real keyring.
    const QByteArray noBus = "unix:path=" + QFile::encodeName(folder) + "/no-bus";
    qputenv("DBUS_SESSION_BUS_ADDRESS", noBus);
    const QString service = QStringLiteral("com.corvallet.tests.nobus");
    {
        SecretStore store(std::move(keychain), service, file);
        ASSERT_TRUE(store.write(QStringLiteral("corvallet.notes.pin"), QStringLiteral("4821")));
        EXPECT_TRUE(store.isKeptInFallbackFile(QStringLiteral("corvallet.notes.pin")));
    }
    EXPECT_EQ(secretStoreModeOf(file), mode_t(0600));
    SecretStore next(makeKeychainBackend(), service, file);
    EXPECT_EQ(next.read(QStringLiteral("corvallet.notes.pin")), std::optional<QString>(QStringLiteral("4821")));
}

// ---- The store's queue ------------------------------------------------------

namespace {

// A secret service that notes each call and the thread it came on, and holds
// every read until let go, as a keyring asking to be unlocked would.
class SecretStoreHeldService final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString& service, const QString& account) override
    {
        std::unique_lock lock(m_mutex);
        note(QStringLiteral("read ") + account);
        m_readWaiting = true;
        m_letGo.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
        const auto found = m_values.constFind(service + account);
        return found == m_values.constEnd() ? std::nullopt : std::optional<QString>(*found);
    }
    bool write(const QString& service, const QString& account, const QString& secret) override
    {
        std::lock_guard lock(m_mutex);
        note(QStringLiteral("write ") + account);
        m_values.insert(service + account, secret);
        return true;
    }
    bool remove(const QString& service, const QString& account) override
    {
        std::lock_guard lock(m_mutex);
        note(QStringLiteral("remove ") + account);
        m_values.remove(service + account);
        return true;
    }

    void put(const QString& key, const QString& value)
    {
        std::lock_guard lock(m_mutex);
        m_values.insert(key, value);
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_letGo.notify_all();
    }
    bool readWaiting()
    {
        std::lock_guard lock(m_mutex);
        return m_readWaiting;
    }
    QStringList calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    QList<QThread*> threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    void note(const QString& call)
    {
        m_calls.append(call);
        m_threads.append(QThread::currentThread());
    }

    std::mutex m_mutex;
    std::condition_variable m_letGo;
    bool m_released = false;
    bool m_readWaiting = false;
    QHash<QString, QString> m_values;
    QStringList m_calls;
    QList<QThread*> m_threads;
};

}  // namespace

// The path the servers take at start and when the PIN changes: calls made on
// the main thread, answered there in order, the service asked off it.
TEST(SecretStoreQueue, CallsFromTheMainThreadRunOnTheQueueAndAnswerInOrder)
{
    ASSERT_TRUE(isMainThread());
    auto service = std::make_unique<SecretStoreHeldService>();
    SecretStoreHeldService* held = service.get();
    held->put(AppInfo::bundleIdentifier() + QStringLiteral("pin"), QStringLiteral("4821"));
    SecretStore store(std::move(service));
    QObject context;
    QStringList answers;
    QList<QThread*> answeredOn;
    store.readAsync(QStringLiteral("pin"), &context, [&](std::optional<QString> secret) {
        answers.append(QStringLiteral("read ") + secret.value_or(QStringLiteral("none")));
        answeredOn.append(QThread::currentThread());
    });
    store.writeAsync(QStringLiteral("pin"), QStringLiteral("1234"), &context, [&](bool stored) {
        answers.append(QStringLiteral("write ") + (stored ? QStringLiteral("kept") : QStringLiteral("refused")));
        answeredOn.append(QThread::currentThread());
    });
    store.removeAsync(QStringLiteral("other"), &context, [&](bool gone) {
        answers.append(QStringLiteral("remove ") + (gone ? QStringLiteral("gone") : QStringLiteral("kept")));
        answeredOn.append(QThread::currentThread());
    });
    // The service holds the read, and the main thread is free all the while:
    // the write is already what the store answers.
    ASSERT_TRUE(test::waitUntil([held] { return held->readWaiting(); }));
    EXPECT_EQ(store.cachedRead(QStringLiteral("pin")), std::optional<std::optional<QString>>(QStringLiteral("1234")));
    test::processEvents();
    EXPECT_TRUE(answers.isEmpty());

    held->release();
    ASSERT_TRUE(test::waitUntil([&answers] { return answers.size() == 3; }));
    EXPECT_EQ(answers, QStringList({QStringLiteral("read 4821"), QStringLiteral("write kept"),
                                    QStringLiteral("remove gone")}));
    EXPECT_EQ(held->calls(), QStringList({QStringLiteral("read pin"), QStringLiteral("write pin"),
                                          QStringLiteral("remove other")}));
    for (QThread* thread : held->threads())
        EXPECT_NE(thread, QThread::currentThread());
    for (QThread* thread : answeredOn)
        EXPECT_EQ(thread, QThread::currentThread());
    EXPECT_EQ(store.read(QStringLiteral("pin")), std::optional<QString>(QStringLiteral("1234")));
}

// An answer for an object that is gone is dropped; the work still happens.
TEST(SecretStoreQueue, AnAnswerOutlivingItsContextIsDropped)
{
    auto service = std::make_unique<SecretStoreHeldService>();
    SecretStoreHeldService* held = service.get();
    held->release();
    SecretStore store(std::move(service));
    bool answered = false;
    {
        QObject context;
        store.writeAsync(QStringLiteral("a"), QStringLiteral("x"), &context, [&answered](bool) { answered = true; });
    }
    QObject later;
    bool laterAnswered = false;
    store.readAsync(QStringLiteral("b"), &later, [&laterAnswered](std::optional<QString>) { laterAnswered = true; });
    ASSERT_TRUE(test::waitUntil([&laterAnswered] { return laterAnswered; }));
    EXPECT_FALSE(answered);
    EXPECT_EQ(held->calls(), QStringList({QStringLiteral("write a"), QStringLiteral("read b")}));
}

}  // namespace SecretStoreTest_cpp
