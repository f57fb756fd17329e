#include "foundation/ExportsUnderWay.h"

#include "foundation/MainThread.h"
#include "foundation/PathNames.h"
#include "foundation/UserFileWrites.h"

#include <utility>
#include <vector>

namespace corvallet {

ExportsUnderWay& ExportsUnderWay::shared()
{
    // Never destroyed: an export may end while the process goes.
    static ExportsUnderWay* const instance = new ExportsUnderWay;
    return *instance;
}

std::shared_ptr<ExportsUnderWay::Hold> ExportsUnderWay::begin(const QString& destination, std::function<void()> stop)
{
    ExportsUnderWay& exports = shared();
    std::uint64_t id = 0;
    std::function<void()> stopNow;
    {
        std::lock_guard lock(exports.m_lock);
        id = ++exports.m_next;
        if (exports.m_stopping)
            stopNow = stop;
        exports.m_pending.emplace(id, Export{fileInFolderText(destination), std::move(stop), exports.m_stopping,
                                             exports.m_stopping ? exports.m_stoppingEnded : StoppedEnd()});
    }
    // A file being written too: the quit waits for its end within its bound,
    // and a process ending with it still under way says so.
    std::shared_ptr<Hold> hold(new Hold(id, UserFileWrites::beginFile(destination)));
    // Begun while the exports are being stopped: stopped as it begins.
    if (stopNow)
        stopNow();
    return hold;
}

ExportsUnderWay::Hold::~Hold()
{
    // Let go of here before the file's write (the main thread hears them in
    // that order): by the time the quit reads the files written, the export
    // is no longer under way, and its stop's end has been said.
    const std::uint64_t id = m_id;
    const bool made = m_made.load();
    runOnMain([id, made] { shared().ended(id, made); });
    m_writing.reset();
}

void ExportsUnderWay::ended(std::uint64_t id, bool made)
{
    StoppedEnd stopped;
    QString name;
    {
        std::lock_guard lock(m_lock);
        const auto found = m_pending.find(id);
        if (found == m_pending.end())
            return;
        stopped = std::move(found->second.stopped);
        name = found->second.name;
        m_pending.erase(found);
    }
    if (stopped)
        stopped(name, made);
}

QStringList ExportsUnderWay::pending() const
{
    std::lock_guard lock(m_lock);
    QStringList names;
    for (const auto& [id, entry] : m_pending)
        if (!names.contains(entry.name))
            names.append(entry.name);
    return names;
}

QStringList ExportsUnderWay::running() const
{
    std::lock_guard lock(m_lock);
    QStringList names;
    for (const auto& [id, entry] : m_pending)
        if (!entry.stopping && !names.contains(entry.name))
            names.append(entry.name);
    return names;
}

bool ExportsUnderWay::idle() const
{
    std::lock_guard lock(m_lock);
    return m_pending.empty();
}

void ExportsUnderWay::stopAll(StoppedEnd ended)
{
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        if (ended)
            m_stoppingEnded = ended;
        for (auto& [id, entry] : m_pending) {
            entry.stopping = true;
            if (ended && !entry.stopped)
                entry.stopped = ended;
            if (entry.stop)
                stops.push_back(entry.stop);
        }
    }
    // Outside the lock: a stop may end its export at once.
    for (const std::function<void()>& stop : stops)
        stop();
}

void ExportsUnderWay::endStopping()
{
    std::lock_guard lock(m_lock);
    m_stopping = false;
    m_stoppingEnded = {};
}

}  // namespace corvallet
