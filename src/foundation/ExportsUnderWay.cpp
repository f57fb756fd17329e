#include "foundation/ExportsUnderWay.h"

#include "foundation/MainThread.h"
#include "foundation/PathNames.h"
#include "foundation/UserFileWrites.h"

#include <vector>

namespace corvallet {

ExportsUnderWay& ExportsUnderWay::shared()
{
    // Never destroyed: an export may end while the process goes.
    static ExportsUnderWay* const instance = new ExportsUnderWay;
    return *instance;
}

std::shared_ptr<void> ExportsUnderWay::begin(const QString& destination, std::function<void()> stop)
{
    ExportsUnderWay& exports = shared();
    const std::uint64_t id = ++exports.m_next;
    exports.m_pending.emplace(id, Export{fileInFolderText(destination), std::move(stop)});
    // A file being written too: the quit waits for its end within its bound,
    // and a process ending with it still under way says so.
    std::shared_ptr<void> writing = UserFileWrites::beginFile(destination);
    std::shared_ptr<void> hold(nullptr, [id, writing = std::move(writing)](void*) mutable {
        // Let go of here before the file's write: by the time the quit
        // reads the files written, the export is no longer under way.
        runOnMain([id] { shared().m_pending.erase(id); });
        writing.reset();
    });
    static char token = 0;
    return std::shared_ptr<void>(std::move(hold), &token);
}

QStringList ExportsUnderWay::pending() const
{
    QStringList names;
    for (const auto& [id, entry] : m_pending)
        if (!names.contains(entry.name))
            names.append(entry.name);
    return names;
}

void ExportsUnderWay::stopAll()
{
    std::vector<std::function<void()>> stops;
    for (const auto& [id, entry] : m_pending)
        if (entry.stop)
            stops.push_back(entry.stop);
    for (const std::function<void()>& stop : stops)
        stop();
}

}  // namespace corvallet
