
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace corvallet {

namespace {

struct Registry {
    struct Entry {
        std::shared_ptr<SerialQueue> queue;
        int queued = 0;
        std::optional<std::chrono::steady_clock::time_point> runningSince;
    };
    std::mutex lock;
    std::map<QString, Entry> folders;
    // The folders' queues of long work, apart from their short work.
    std::map<QString, Entry> longWork;
};

Registry& registry()
{
    // Never destroyed: a queue held by a folder that does not answer may
    // still be inside its work as the process ends.
    static Registry* const instance = new Registry;
    return *instance;
}

std::atomic<int>& aloneCount()
{
    static std::atomic<int> count{0};
    return count;
}

QString folderKey(const QString& folder)
{
    return folder.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(folder);
}

}  // namespace

QString FolderQueues::folderOf(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QDir::cleanPath(QDir::currentPath());
    return slash == 0 ? QStringLiteral("/") : clean.left(slash);
}

namespace {

// `work` on the queue of `key` among `queues` (short or long work), made
// with `label` on first use and let go once nothing is queued for it.
// `room`: the pieces that may be queued for the key, none when unbounded;
// false when that many are queued already.
bool runQueued(std::map<QString, Registry::Entry> Registry::* queues, const QString& labelPrefix, const QString& key,
               std::function<void()> work, std::optional<int> room = std::nullopt)
{
    Registry& folders = registry();
    std::shared_ptr<SerialQueue> queue;
    {
        std::lock_guard held(folders.lock);
        if (room) {
            const auto it = (folders.*queues).find(key);
            if (it != (folders.*queues).end() && it->second.queued >= *room)
                return false;
        }
        Registry::Entry& entry = (folders.*queues)[key];
        if (!entry.queue)
            entry.queue = std::make_shared<SerialQueue>(labelPrefix + key);
        ++entry.queued;
        queue = entry.queue;
    }
    // The work holds its queue: the last hold goes inside it, on the queue's
    // own thread, which then ends by itself.
    SerialQueue* const raw = queue.get();
    raw->async([queue = std::move(queue), queues, key, work = std::move(work)] {
        Registry& folders = registry();
        {
            std::lock_guard held(folders.lock);
            if (const auto it = (folders.*queues).find(key); it != (folders.*queues).end() && it->second.queue == queue)
                it->second.runningSince = std::chrono::steady_clock::now();
        }
        const auto done = [&] {
            std::lock_guard held(folders.lock);
            const auto it = (folders.*queues).find(key);
            if (it == (folders.*queues).end() || it->second.queue != queue)
                return;
            it->second.runningSince.reset();
            if (--it->second.queued == 0)
                (folders.*queues).erase(it);
        };
        try {
            work();
        } catch (...) {
            done();
            throw;
        }
        done();
    });
    return true;
}

}  // namespace

void FolderQueues::run(const QString& folder, std::function<void()> work)
{
    runQueued(&Registry::folders, QStringLiteral("com.corvallet.folder "), folderKey(folder), std::move(work));
}

bool FolderQueues::runLongWithin(const QString& folder, int room, std::function<void()> work)
{
    return runQueued(&Registry::longWork, QStringLiteral("com.corvallet.long "), folderKey(folder), std::move(work),
                     std::max(1, room));
}

void FolderQueues::runWithin(const QString& folder, std::chrono::milliseconds bound, std::function<void()> work,
                             std::function<void()> late)
{
    const DelayedWork overdue = runOnMainAfter(bound, std::move(late));
    run(folder, [overdue, work = std::move(work)] {
        struct Ended {
            DelayedWork overdue;
            ~Ended() { overdue.cancel(); }
        } ended{overdue};
        work();
    });
}

void FolderQueues::runAlone(const QString& label, std::function<void()> work)
{
    auto queue = std::make_shared<SerialQueue>(label);
    SerialQueue* const raw = queue.get();
    aloneCount().fetch_add(1);
    raw->async([queue = std::move(queue), work = std::move(work)] {
        struct Ended {
            ~Ended() { aloneCount().fetch_sub(1); }
        } ended;
        work();
    });
}

int FolderQueues::runningAlone()
{
    return aloneCount().load();
}

QList<FolderQueues::Busy> FolderQueues::busy()
{
    Registry& folders = registry();
    std::lock_guard held(folders.lock);
    QList<Busy> list;
    for (const auto& [folder, entry] : folders.folders)
        list.append({folder, entry.queued, entry.runningSince});
    for (const auto& [folder, entry] : folders.longWork)
        list.append({folder, entry.queued, entry.runningSince});
    return list;
}

void FolderQueues::drain(const QString& folder)
{
    std::shared_ptr<SerialQueue> queue;
    {
        Registry& folders = registry();
        std::lock_guard held(folders.lock);
        if (const auto it = folders.folders.find(folderKey(folder)); it != folders.folders.end())
            queue = it->second.queue;
    }
    if (queue)
        queue->sync([] {});
}

}  // namespace corvallet
