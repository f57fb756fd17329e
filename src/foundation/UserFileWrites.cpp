/*
 * Keeps a table of the writes under way, keyed by a rising id. begin() adds an entry and returns a
 * shared hold; when the last copy of the hold goes, its deleter has ended() erase the entry on the
 * main thread. Both emit changed() only after releasing the lock, so a directly connected receiver
 * can call pending() or idle() without deadlock.
 */
#include "foundation/UserFileWrites.h"

#include "foundation/LeftBehindWork.h"
#include "foundation/PathNames.h"
#include "foundation/MainThread.h"

namespace corvallet {

UserFileWrites& UserFileWrites::shared()
{
    // Never destroyed: a piece of work may end while the process goes.
    static UserFileWrites* const instance = new UserFileWrites;
    return *instance;
}

std::shared_ptr<void> UserFileWrites::begin(const QString& name)
{
    UserFileWrites& writes = shared();
    std::uint64_t id = 0;
    {
        std::lock_guard lock(writes.m_lock);
        id = ++writes.m_next;
        writes.m_pending.emplace(id, name);
    }
    std::shared_ptr<void> leftBehind = LeftBehindWork::leave(QStringLiteral("the writing of %1").arg(name));
    emit writes.changed();
    // A shared_ptr given a deleter runs it even for a null pointer, once the last copy goes.
    std::shared_ptr<void> hold(nullptr, [id, leftBehind = std::move(leftBehind)](void*) mutable {
        leftBehind.reset();
        runOnMain([id] { shared().ended(id); });
    });
    // Shares that hold and stores a pointer, so that a hold tests true.
    static char token = 0;
    return std::shared_ptr<void>(std::move(hold), &token);
}

std::shared_ptr<void> UserFileWrites::beginFile(const QString& path)
{
    return begin(fileInFolderText(path));
}

QStringList UserFileWrites::pending() const
{
    std::lock_guard lock(m_lock);
    QStringList names;
    // Ids rise, so a repeated name keeps the place of its oldest write.
    for (const auto& [id, name] : m_pending)
        if (!names.contains(name))
            names.append(name);
    return names;
}

bool UserFileWrites::idle() const
{
    std::lock_guard lock(m_lock);
    return m_pending.empty();
}

void UserFileWrites::ended(std::uint64_t id)
{
    bool erased = false;
    {
        std::lock_guard lock(m_lock);
        erased = m_pending.erase(id) > 0;
    }
    if (erased)
        emit changed();
}

}  // namespace corvallet
