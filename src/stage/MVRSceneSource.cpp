/*
 * Turns MVR bytes, or the file behind a bookmark, into a scene with its archive and swaps both in
 * on the main thread. loadBytes and loadBookmark pack their reading into a closure for start,
 * which stamps it with a generation number and runs it on a worker. The result reaches take only
 * while that number is still the current one; clear and adopt raise it too, so they override a
 * load under way. The static parse functions touch no member, which lets them run off the main
 * thread.
 */
#include "stage/MVRSceneSource.h"

#include "foundation/Bookmark.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "stage/MVRSceneParser.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QThreadPool>

namespace corvallet {

MVRSceneSource::MVRSceneSource(QObject* parent) : QObject(parent) {}

MVRSceneSource::~MVRSceneSource() = default;

MVRSceneSource::Parsed MVRSceneSource::parse(const QByteArray& bytes)
{
    Parsed parsed;
    // An empty `scene` is what marks a failure for adopt and start; on this path just the error
    // text is filled in.
    Expected<MVRScene> scene = MVRSceneParser::parse(bytes);
    if (!scene) {
        parsed.error = scene.error().message;
        return parsed;
    }
    parsed.scene = std::move(scene).value();
    // The archive is opened separately from the parse. If that fails, the scene still counts as a
    // success and provider() answers empty.
    if (Expected<MVRArchive> archive = MVRArchive::open(bytes))
        parsed.archive = std::make_shared<const MVRArchive>(std::move(archive).value());
    // Shares the caller's buffer instead of copying it, which holds() relies on.
    parsed.bytes = bytes;
    parsed.key = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    return parsed;
}

MVRSceneSource::Parsed MVRSceneSource::parseFile(const QString& path, const QString& unreadableText)
{
    // Only a regular file within the MVR cap: a link to a device or a pipe
    // is refused before anything is read.
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::mvr);
    return bytes ? parse(*bytes) : Parsed::failure(unreadableText);
}

void MVRSceneSource::parseFileInBackground(QString path, QString unreadableText, QObject* context,
                                           std::function<void(Parsed)> done)
{
    // The guard is tested on the main thread just before `done` runs, so a context destroyed
    // during the parse ends the matter quietly.
    QPointer<QObject> guard(context);
    const QString folder = FolderQueues::folderOf(path);
    FolderQueues::run(folder,
        [guard, path = std::move(path), unreadableText = std::move(unreadableText), done = std::move(done)] {
            Parsed parsed = parseFile(path, unreadableText);
            runOnMain([guard, done, parsed = std::move(parsed)]() mutable {
                if (guard)
                    done(std::move(parsed));
            });
        });
}

void MVRSceneSource::loadBytes(QByteArray bytes)
{
    start(QString(), [bytes = std::move(bytes)] { return parse(bytes); }, false);
}

void MVRSceneSource::loadBookmark(QByteArray bookmark)
{
    // The queue is chosen from the path recorded in the bookmark, because resolving waits for the
    // worker. With an empty folder, start uses the thread pool.
    const QString folder = FolderQueues::folderOf(Bookmark::recordedPath(bookmark).value_or(QString()));
    start(
        folder, [bookmark = std::move(bookmark)] {
            const std::optional<Bookmark::Resolved> resolved = Bookmark::resolve(bookmark);
            if (!resolved)
                return Parsed::failure(QStringLiteral("The MVR file could not be found."));
            const bool accessing = Bookmark::startAccessing(resolved->path);
            Parsed parsed = parseFile(resolved->path, QStringLiteral("The MVR file could not be read."));
            // Access ends only after parseFile has returned, and only if startAccessing granted
            // it, so the two calls stay paired.
            if (accessing)
                Bookmark::stopAccessing(resolved->path);
            return parsed;
        },
        true);
}

void MVRSceneSource::clear()
{
    // Makes the result of a running load stale. Such a result returns before it touches m_pending,
    // hence the reset here.
    ++m_generation;
    m_pending = 0;
    m_lastError.clear();
    m_bookmarkBytes.clear();
    if (!m_scene && !m_archive)
        return;
    m_scene.reset();
    m_archive.reset();
    m_key.clear();
    m_bytes.clear();
    emit sceneChanged();
}

void MVRSceneSource::adopt(Parsed parsed)
{
    // A failed parse is turned away before the generation rises, so a load under way carries on.
    if (!parsed.scene)
        return;
    ++m_generation;
    take(std::move(parsed), false);
}

void MVRSceneSource::take(Parsed parsed, bool fromBookmark)
{
    // Set to zero, not decremented, because superseded loads never count themselves off. Two quick
    // loads give m_pending 2 and generation 2; result 1 is dropped, and result 2 clears the count.
    m_pending = 0;
    m_lastError.clear();
    m_scene = std::move(parsed.scene);
    m_archive = std::move(parsed.archive);
    m_key = parsed.key;
    m_bytes = parsed.bytes;
    m_bookmarkBytes = fromBookmark ? parsed.bytes : QByteArray();
    emit sceneChanged();
}

bool MVRSceneSource::holds(const QByteArray& bytes) const
{
    // Compares addresses, not contents: constant time, but equal bytes in another buffer give
    // false. m_bytes keeps its buffer alive, so the address cannot be reused meanwhile.
    return m_scene && !m_bytes.isEmpty() && bytes.size() == m_bytes.size() && bytes.constData() == m_bytes.constData();
}

void MVRSceneSource::start(const QString& folder, std::function<Parsed()> work, bool fromBookmark)
{
    const quint64 generation = ++m_generation;
    ++m_pending;
    QPointer<MVRSceneSource> self(this);
    // Bytes in memory are parsed on the pool; a file on its folder's queue.
    const std::function<void()> job = [self, generation, fromBookmark, work = std::move(work)] {
        Parsed parsed = work();
        runOnMain([self, generation, fromBookmark, parsed = std::move(parsed)]() mutable {
            if (!self || generation != self->m_generation)
                return;  // a newer request (or a clear) replaced this one
            if (!parsed.scene) {
                self->m_pending = 0;
                self->m_lastError = parsed.error;
                emit self->loadFinished();
                return;
            }
            self->take(std::move(parsed), fromBookmark);
            emit self->loadFinished();
        });
    };
    if (folder.isEmpty())
        QThreadPool::globalInstance()->start(job);
    else
        FolderQueues::run(folder, job);
}

MVRSceneSource::Provider MVRSceneSource::provider() const
{
    if (!m_archive)
        return {};
    return StageFileProvider::ofArchive(m_archive);
}

}  // namespace corvallet
