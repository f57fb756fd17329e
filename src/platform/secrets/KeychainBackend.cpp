#include "platform/secrets/KeychainBackend.h"

#ifdef CORVALLET_HAVE_QTKEYCHAIN

#include <qt6keychain/keychain.h>

#include <QThread>

#include <chrono>
#include <functional>
#include <semaphore>

namespace corvallet {

namespace {

// The one thread every keychain job runs on: the library keeps a process-wide
// job queue that must not be used from several threads. The secret store's
// queue, which makes every call, waits on a semaphore for the answer. Never
// destroyed, so it outlives every store.
QObject& keychainContext()
{
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("keychain"));
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return *context;
}

class KeychainBackend final : public SecretStore::Backend {
public:
    std::optional<QString> read(const QString& service, const QString& account) override
    {
        const Outcome outcome = run([service, account]() -> QKeychain::Job* {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(account);
            return job;
        });
        if (!outcome.ok) {
            return std::nullopt;
        }
        return outcome.text;
    }

    bool write(const QString& service, const QString& account, const QString& secret) override
    {
        return run([service, account, secret]() -> QKeychain::Job* {
                   auto* job = new QKeychain::WritePasswordJob(service);
                   job->setKey(account);
                   job->setTextData(secret);
                   return job;
               })
            .ok;
    }

    bool remove(const QString& service, const QString& account) override
    {
        const Outcome outcome = run([service, account]() -> QKeychain::Job* {
            auto* job = new QKeychain::DeletePasswordJob(service);
            job->setKey(account);
            return job;
        });
        return outcome.ok || outcome.notFound;
    }

private:
    struct Outcome {
        bool ok = false;
        bool notFound = false;
        QString text;
    };

    Outcome run(std::function<QKeychain::Job*()> make)
    {
        auto done = std::make_shared<std::binary_semaphore>(0);
        auto outcome = std::make_shared<Outcome>();
        QMetaObject::invokeMethod(
            &keychainContext(),
            [make = std::move(make), done, outcome] {
                QKeychain::Job* job = make();
                // The library's executor still touches the job after "finished";
                // it is deleted on a later turn of this thread's loop.
                job->setAutoDelete(false);
                QObject::connect(job, &QKeychain::Job::finished, [done, outcome](QKeychain::Job* finished) {
                    finished->deleteLater();
                    outcome->ok = finished->error() == QKeychain::NoError;
                    outcome->notFound = finished->error() == QKeychain::EntryNotFound;
                    if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) {
                        outcome->text = reader->textData();
                    }
                    done->release();
                });
                job->start();
            },
            Qt::QueuedConnection);
        if (!done->try_acquire_for(std::chrono::seconds(5))) {
            return {};  // the service did not answer: treated as absent
        }
        return *outcome;
    }
};

}  // namespace

std::unique_ptr<SecretStore::Backend> makeKeychainBackend()
{
    return std::make_unique<KeychainBackend>();
}

}  // namespace corvallet

#else

namespace corvallet {

std::unique_ptr<SecretStore::Backend> makeKeychainBackend()
{
    return nullptr;
}

}  // namespace corvallet

#endif
