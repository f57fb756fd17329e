/*
 * Keeps a map from file path to modification time and content flags, filled by one worker
 * coroutine and stored as JSON. enqueue() adds paths to a queue and starts the worker, which takes
 * one path at a time, has readFile() run on a folder queue and puts the result into the map on the
 * main thread. The constructor reads the stored map in the background, and the worker waits for
 * it. Background jobs get copies of what they need, and the coroutines hold the index through a
 * QPointer that they test after waiting, because it may be gone by then.
 */
#include "library/OtherFileMetaIndex.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "library/ExtraLibraryFiles.h"
#include "library/TakeCueDocument.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace corvallet {

namespace {

OtherFileMeta otherFileMetaFromSidecars(const QString& path)
{
    return OtherFileMeta::fromDocument(TakeCueDocument::load(path, {}));
}

}  // namespace

OtherFileMetaIndex::OtherFileMetaIndex(Environment environment, QObject* parent)
    : QObject(parent),
      m_environment(std::move(environment)),
      m_isPaused([] { return false; }),
      m_writer(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.library.other-file-meta")))
{
    if (m_environment.indexFilePath.isEmpty()) {
        m_environment.indexFilePath = indexFilePath();
    }
    if (!m_environment.defaults) {
        m_environment.defaults = &UserDefaults::standard();
    }
    if (!m_environment.contentReader) {
        m_environment.contentReader = otherFileMetaFromSidecars;
    }
    // Read off the main thread; the worker waits for it, so that stored
    // modification times are known before any file is looked at.
    const QPointer<OtherFileMetaIndex> self(this);
    // This is the first job on the writer queue, so a save() cannot replace the index file before
    // it has been read.
    m_writer->async([self, path = m_environment.indexFilePath] {
        std::optional<QHash<QString, Entry>> loaded;
        if (const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::library)) {
            loaded = decode(*bytes);
        }
        // Posted after a failed read or decode too, because applyLoaded() is what lets the worker
        // go on.
        runOnMain([self, loaded = std::move(loaded)] {
            if (self) {
                self->applyLoaded(loaded);
            }
        });
    });
}

void OtherFileMetaIndex::applyLoaded(const std::optional<QHash<QString, Entry>>& loaded)
{
    // Set before the early return: the worker waits for this flag even when there was nothing to
    // load.
    m_loaded = true;
    if (!loaded || loaded->isEmpty()) {
        return;
    }
    for (auto it = loaded->constBegin(); it != loaded->constEnd(); ++it) {
        // An entry already in memory wins over the stored one.
        if (!m_entries.contains(it.key())) {
            m_entries.insert(it.key(), it.value());
        }
    }
    emit entriesChanged();
}

OtherFileMetaIndex::~OtherFileMetaIndex()
{
    m_worker.cancel();
    // Release the writer from its own thread: a pending write finishes there
    // without holding up the caller.
    m_writer->async([writer = m_writer] {});
    m_writer.reset();
}

OtherFileMetaIndex& OtherFileMetaIndex::shared()
{
    // Never destroyed: it lives as long as the application's main loop.
    static OtherFileMetaIndex* instance = new OtherFileMetaIndex(Environment{});
    return *instance;
}

QString OtherFileMetaIndex::indexFilePath()
{
    const QString folder = AppPaths::applicationSupport() + QStringLiteral("/Corvallet");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/other-file-meta.json");
}

void OtherFileMetaIndex::setIsPaused(std::function<bool()> isPaused)
{
    // The worker calls this function without testing it, and calling an empty std::function
    // throws, so an empty one is replaced.
    m_isPaused = isPaused ? std::move(isPaused) : std::function<bool()>([] { return false; });
}

void OtherFileMetaIndex::setContentReader(ContentReader reader)
{
    m_environment.contentReader = reader ? std::move(reader) : ContentReader(otherFileMetaFromSidecars);
}

std::optional<OtherFileMeta> OtherFileMetaIndex::meta(const QString& path) const
{
    const auto found = m_entries.constFind(path);
    if (found == m_entries.constEnd()) {
        return std::nullopt;
    }
    return found->meta;
}

void OtherFileMetaIndex::enqueue(const QStringList& paths)
{
    for (const QString& path : paths) {
        // m_queued holds the same paths as m_queue for a quick lookup. A path leaves both when the
        // worker takes it, so a file that changes while it is being read can be queued again.
        if (path.isEmpty() || m_queued.contains(path)) {
            continue;
        }
        m_queued.insert(path);
        m_queue.append(path);
    }
    // A valid handle means a worker is still running and will reach the new paths itself; there is
    // never a second one beside it.
    if (!m_worker.isValid() && !m_queue.isEmpty()) {
        startWorker();
    }
}

void OtherFileMetaIndex::startWorker()
{
    const QPointer<OtherFileMetaIndex> self(this);
    m_worker = spawnOnMain([self](CancelToken token) { return runWorker(self, std::move(token)); });
}

QCoro::Task<void> OtherFileMetaIndex::runWorker(QPointer<OtherFileMetaIndex> self, CancelToken token)
{
    // Looks every 10 ms whether the stored entries are in. Starting earlier would find no stored
    // times and read every file again.
    while (self && !self->m_loaded && !token.isCancelled()) {
        co_await sleepFor(token, std::chrono::milliseconds(10));
    }
    while (true) {
        if (!self || token.isCancelled()) {
            break;
        }
        if (self->m_isPaused()) {
            // Nothing is taken from the queue while a take is recorded.
            const auto recheck = self->m_environment.pausedRecheck;
            co_await sleepFor(token, std::chrono::duration_cast<std::chrono::milliseconds>(recheck));
            continue;
        }
        // The pause is tested before the queue, so during a recording the worker stays alive even
        // with nothing left to do, and the final save waits as well.
        if (self->m_queue.isEmpty()) {
            break;
        }
        const QString path = self->m_queue.takeFirst();
        self->m_queued.remove(path);
        std::optional<double> stored;
        if (const auto found = self->m_entries.constFind(path); found != self->m_entries.constEnd()) {
            stored = found->mod;
        }
        // Reader and pace are copied before the wait, so setContentReader() during a read takes
        // effect with the next file.
        const ContentReader reader = self->m_environment.contentReader;
        const auto pace = self->m_environment.pace;
        QFuture<std::optional<Entry>> reading = FolderQueues::future(
            FolderQueues::folderOf(path), [path, stored, reader] { return readFile(path, stored, reader); });
        const std::optional<Entry> read = co_await reading;
        if (!self) {
            co_return;
        }
        if (!read) {
            continue;  // missing or unchanged: no pause
        }
        self->m_entries.insert(path, *read);
        emit self->entriesChanged();
        ++self->m_unsaved;
        // save() sets the counter back to 0. With 60 changed files it runs after the 25th and the
        // 50th, and the save at the end covers the last 10.
        if (self->m_unsaved >= kSaveBatch) {
            self->save();
        }
        co_await sleepFor(token, pace);
    }
    // Nothing is awaited between finding the queue empty and clearing the handle, so an enqueue()
    // from the main loop cannot slip in between and be left without a worker.
    if (self) {
        self->save();
        self->m_worker = TaskHandle();
    }
}

std::optional<OtherFileMetaIndex::Entry> OtherFileMetaIndex::readFile(const QString& path,
                                                                      std::optional<double> stored,
                                                                      const ContentReader& reader)
{
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    double mod = 0;
    // The time is taken before the content is read. If the file changes during the read, the older
    // time is stored and the next pass reads it again. 1700000000 s and 500000000 ns give
    // 1700000000.5.
    struct stat attributes {};
    if (::stat(QFile::encodeName(path).constData(), &attributes) == 0) {
        mod = static_cast<double>(attributes.st_mtim.tv_sec) + attributes.st_mtim.tv_nsec / 1e9;
    }
    // Any difference counts, not just a later time, so a file replaced by an older copy is read
    // again.
    if (stored && *stored == mod) {
        return std::nullopt;
    }
    return Entry{mod, reader ? reader(path) : OtherFileMeta()};
}

void OtherFileMetaIndex::save()
{
    if (m_unsaved < 1) {
        return;
    }
    m_unsaved = 0;
    // The snapshot is an implicitly shared copy: taking it is cheap, and a later insert into
    // m_entries detaches the map and leaves the snapshot as it was.
    m_writer->async([snapshot = m_entries, path = m_environment.indexFilePath] {
        // A failed write keeps the changes in memory only; the next save
        // with something to write brings them along.
        (void)writeFileAtomically(path, encode(snapshot));
    });
}

// The result has the form {"/a/b.mov":{"meta":{...},"mod":1700000000.5}}, with the flags of
// OtherFileMeta::toJson() under "meta".
QByteArray OtherFileMetaIndex::encode(const QHash<QString, Entry>& entries)
{
    QJsonObject root;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        QJsonObject entry;
        entry.insert(QStringLiteral("mod"), it->mod);
        entry.insert(QStringLiteral("meta"), it->meta.toJson());
        root.insert(it.key(), entry);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// One bad entry rejects the whole index. That costs time but no information about the files:
// applyLoaded() starts with an empty map, and the files are read again as they are queued. An
// empty text is not valid JSON and gives none, while "{}" gives an empty map.
std::optional<QHash<QString, OtherFileMetaIndex::Entry>> OtherFileMetaIndex::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    QHash<QString, Entry> entries;
    const QJsonObject root = document.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (!it.value().isObject()) {
            return std::nullopt;
        }
        const QJsonObject entry = it.value().toObject();
        const QJsonValue mod = entry.value(QStringLiteral("mod"));
        const QJsonValue meta = entry.value(QStringLiteral("meta"));
        if (!mod.isDouble() || !meta.isObject()) {
            return std::nullopt;
        }
        const std::optional<OtherFileMeta> flags = OtherFileMeta::fromJson(meta.toObject());
        if (!flags) {
            return std::nullopt;
        }
        entries.insert(it.key(), Entry{mod.toDouble(), *flags});
    }
    return entries;
}

QStringList OtherFileMetaIndex::warmUpFiles(const QStringList& folders, const QStringList& files)
{
    QStringList found;
    for (const QString& folder : folders) {
        // Without QDir::Hidden the listing leaves hidden files out, and it does not go into
        // subfolders.
        const QFileInfoList listing = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo& info : listing) {
            // suffix() is the part after the last dot, so "Clip.final.MOV" is compared as "mov".
            if (ExtraLibraryFiles::movieExtensions().contains(info.suffix().toLower())) {
                found.append(info.absoluteFilePath());
            }
        }
    }
    // These are taken as they are, with no test of extension or existence. A repeated path is
    // dropped in enqueue() and a missing file in readFile().
    found.append(files);
    return found;
}

QCoro::Task<void> OtherFileMetaIndex::warmUp(QPointer<OtherFileMetaIndex> index, std::chrono::milliseconds delay)
{
    co_await sleepFor(CancelToken(), delay);
    if (!index) {
        co_return;
    }
    // The settings are read here on the main thread, and the listing job gets only the two lists.
    // The reference is not used after the next wait, when the index may be gone.
    const UserDefaults& defaults = *index->m_environment.defaults;
    const QStringList folders = defaults.stringArrayValue(ExtraLibraryFiles::searchFoldersKey()).value_or(QStringList());
    const QStringList files = defaults.stringArrayValue(ExtraLibraryFiles::filesKey()).value_or(QStringList());
    // The folders and files a person added, each read in turn on a thread of
    // the warm-up's own.
    QFuture<QStringList> warming = FolderQueues::futureAlone(QStringLiteral("com.corvallet.library.other-files"),
                                                             [folders, files] { return warmUpFiles(folders, files); });
    const QStringList list = co_await warming;
    if (index) {
        index->enqueue(list);
    }
}

}  // namespace corvallet
