#include "ui/live/LiveTakeWrites.h"

#include "foundation/LeftBehindWork.h"
#include "foundation/MainThread.h"

namespace corvallet {

LiveTakeWrites& LiveTakeWrites::shared()
{
    // Never destroyed: a piece of work may end while the process goes.
    static LiveTakeWrites* const instance = new LiveTakeWrites;
    return *instance;
}

std::shared_ptr<void> LiveTakeWrites::begin(const QString& fileName)
{
    LiveTakeWrites& writes = shared();
    const std::uint64_t id = ++writes.m_next;
    writes.m_pending.emplace(id, fileName);
    std::shared_ptr<void> leftBehind =
        LeftBehindWork::leave(QStringLiteral("the writing of the take file %1").arg(fileName));
    emit writes.changed();
    std::shared_ptr<void> hold(nullptr, [id, leftBehind = std::move(leftBehind)](void*) mutable {
        leftBehind.reset();
        runOnMain([id] { shared().ended(id); });
    });
    // Shares that hold and stores a pointer, so that a hold tests true.
    static char token = 0;
    return std::shared_ptr<void>(std::move(hold), &token);
}

QStringList LiveTakeWrites::pending() const
{
    QStringList names;
    for (const auto& [id, name] : m_pending)
        if (!names.contains(name))
            names.append(name);
    return names;
}

void LiveTakeWrites::ended(std::uint64_t id)
{
    if (m_pending.erase(id) > 0)
        emit changed();
}

}  // namespace corvallet
