#pragma once

#include "foundation/Tasks.h"
#include "library/OtherFileMeta.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;
class UserDefaults;

// What the files outside the library carry (notes, cue kinds, timecode),
// kept in "other-file-meta.json" beside the library document and keyed by
// file path. A worker reads queued files one at a time off the main thread,
// re-reads a file only when its modification time changed, pauses while a
// take is recorded and writes the index every 25 changed entries and when
// the queue runs empty.
//
// Main thread; file reads, the folder listing and the index writes run on
// workers and touch none of its state.
class OtherFileMetaIndex : public QObject {
    Q_OBJECT

public:
    struct Entry {
        double mod = 0;  // content modification time, seconds since 1970; 0 when unreadable
        OtherFileMeta meta;
        bool operator==(const Entry&) const = default;
    };

    // Reads a file's cue metadata summary (blocking, on a worker). The
    // application hands in the project manager's reader (appended box,
    // sidecars, embedded item); by default the sidecars beside the file.
    using ContentReader = std::function<OtherFileMeta(const QString& path)>;

    struct Environment {
        QString indexFilePath;  // empty: indexFilePath()
        const UserDefaults* defaults = nullptr;  // null: the application's
        ContentReader contentReader;             // empty: the sidecar reader
        std::chrono::milliseconds pausedRecheck{5000};
        std::chrono::milliseconds pace{400};  // after every changed entry
    };

    static constexpr int kSaveBatch = 25;

    explicit OtherFileMetaIndex(Environment environment, QObject* parent = nullptr);
    ~OtherFileMetaIndex() override;

    // The single instance of the application, made on first use; its index
    // file is read in the background (entries() fills when it is in).
    static OtherFileMetaIndex& shared();
    // <application support>/Corvallet/other-file-meta.json; makes the folder.
    static QString indexFilePath();

    // Asked before each file; the application start passes the library
    // pickup's test (a take is being recorded). Always false until then.
    void setIsPaused(std::function<bool()> isPaused);
    // Replaces the reader of the files from the next file on (the shared
    // index is made before the application can hand its reader in); empty
    // restores the sidecar reader.
    void setContentReader(ContentReader reader);

    const QHash<QString, Entry>& entries() const { return m_entries; }
    // The stored flags of the path; never looks at the file.
    std::optional<OtherFileMeta> meta(const QString& path) const;
    // Queues each path at most once and starts the worker when needed.
    void enqueue(const QStringList& paths);
    // Writes a snapshot in the background when anything changed.
    void save();

    // After `delay`, enqueues the movies of the extra search folders
    // (direct, not hidden, "mov"/"mp4" in any case) and the extra files.
    static QCoro::Task<void> warmUp(QPointer<OtherFileMetaIndex> index, std::chrono::milliseconds delay);
    // The files warmUp enqueues, in order (blocking).
    static QStringList warmUpFiles(const QStringList& folders, const QStringList& files);

    bool isWorking() const { return m_worker.isValid(); }
    // The index file has been read (or found missing or unreadable).
    bool isLoaded() const { return m_loaded; }
    const QStringList& queuedPaths() const { return m_queue; }

    // Encoded compactly; decoding needs every key of every entry.
    static QByteArray encode(const QHash<QString, Entry>& entries);
    static std::optional<QHash<QString, Entry>> decode(const QByteArray& bytes);
    // The file read: none when the file is missing or unchanged since `stored`.
    static std::optional<Entry> readFile(const QString& path, std::optional<double> stored, const ContentReader& reader);

signals:
    void entriesChanged();

private:
    static QCoro::Task<void> runWorker(QPointer<OtherFileMetaIndex> self, CancelToken token);
    void startWorker();
    void applyLoaded(const std::optional<QHash<QString, Entry>>& loaded);

    Environment m_environment;
    QHash<QString, Entry> m_entries;
    std::function<bool()> m_isPaused;
    QStringList m_queue;
    QSet<QString> m_queued;
    TaskHandle m_worker;
    int m_unsaved = 0;
    bool m_loaded = false;
    // Snapshots are written in the order taken, so an older one never
    // lands over a newer one.
    std::shared_ptr<SerialQueue> m_writer;
};

}  // namespace corvallet
