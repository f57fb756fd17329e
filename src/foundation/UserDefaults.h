#pragma once

// The application's typed settings store, shaped like the macOS one.
//
// Values are kept in memory as QVariant of exactly these kinds: bool, qint64,
// double, QString, QByteArray, QDateTime (UTC), QVariantList and QVariantMap
// (whose members are again of these kinds). The file tags every value with
// its kind, so 5.0 comes back as a real and 5 as an integer. Keys are taken
// verbatim, dots included; they never nest.
//
// Reads search the persistent domain, then the registration domain.
// Strict reads (boolValue ... stringArrayValue) give none for a missing key or
// a value of another kind. Booleans, integers and reals convert among
// themselves only when the conversion is exact, as NSNumber does when bridged:
// 1.0 reads as integer 1 and as true, 1.5 as neither; true reads as integer 1
// and real 1.0; 2 is not a Boolean; 2^53 + 1 is not a real. Text never reads
// as a number and a number never as text.
//
// Lenient reads (boolFor, integerFor, doubleFor) give false/0/0.0 when the key
// is missing or holds a list, map, bytes or date; numbers convert as NSNumber
// does (a real is truncated towards zero for integerFor, any non-zero number
// is true), and text is parsed like NSUserDefaults parses it ("YES"/"true",
// numbers in the C locale).
//
// Thread-safe. Writes change memory at once; a writer thread of the store's
// own puts them in the file shortly after (writes within the delay coalesce
// into one atomic replace). synchronize() writes at once and the destructor
// flushes. changed(keys) is emitted once per write on the thread that made it,
// after the store's lock is released, naming every key the write touched (one
// for set() and removeObject(); all of them for setValues(), the registration
// and clearing the domain), so a listener rebuilds once however many keys a
// write holds. Connect with Qt::AutoConnection (or queued) to receive it on the
// main thread.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace corvallet {

class UserDefaults : public QObject {
    Q_OBJECT

public:
    // A store on any file (tests use a temporary one). The folder is created
    // at the first write. A file that cannot be read as a defaults file is
    // renamed "<file>.corrupt-<UTC time>" and the store starts empty.
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's store on $XDG_CONFIG_HOME/Corvallet/defaults.json
    // (fallback ~/.config), opened at the first call. It lives as long as
    // the process: its pending changes are written, and whenWritten() told,
    // as the process exits.
    static UserDefaults& standard();
    static QString standardFilePath();

    QString filePath() const { return m_filePath; }

    // Merged lookup (persistent, then registration).
    std::optional<QVariant> object(const QString& key) const;
    // Whether the persistent domain holds the key (registered values do not count).
    bool contains(const QString& key) const;

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> dataValue(const QString& key) const;
    std::optional<QDateTime> dateValue(const QString& key) const;
    std::optional<QVariantList> arrayValue(const QString& key) const;
    std::optional<QVariantMap> dictionaryValue(const QString& key) const;
    // A list whose every element is text; none if any element is not.
    std::optional<QStringList> stringArrayValue(const QString& key) const;

    bool boolFor(const QString& key) const;
    qint64 integerFor(const QString& key) const;
    double doubleFor(const QString& key) const;

    // Stores a value. An invalid QVariant removes the key. Other integer and
    // floating types, QStringList, QVariantHash and non-UTC dates are
    // normalised to the kinds above. Returns false (and stores nothing) for a
    // kind the store cannot keep, such as a QUrl or an unsigned value above
    // the qint64 range.
    bool set(const QString& key, const QVariant& value);
    void removeObject(const QString& key);
    // Stores every value of `values` (an invalid QVariant removes its key) as
    // one write with one announcement naming the keys whose value changed.
    // A value of a kind the store cannot keep is skipped with a log line and
    // makes the result false; the others are stored.
    bool setValues(const QVariantMap& values);

    // Adds to (and overrides keys of) the registration domain, which is never
    // written to the file. Values of kinds the store cannot keep are skipped.
    void registerDefaults(const QVariantMap& defaults);

    // Registration domain overlaid by the persistent domain.
    QVariantMap dictionaryRepresentation() const;
    QVariantMap persistentDomain() const;
    void removePersistentDomain();

    // Writes pending changes now. False when the file could not be written
    // (the changes stay pending and are tried again at the next write).
    bool synchronize();
    // Any thread, without waiting: `then` runs once the changes made so far
    // were written (or their write failed), on the store's writer thread, at
    // once rather than after the write delay; at the latest as the store
    // goes, after its last write. Work that may outlive the store waits for
    // its writes so, never through a pointer to it.
    void whenWritten(std::function<void()> then);
    // The same, told whether they are on disk: false when their write failed
    // (a full or read-only folder; they stay pending, tried again at the next
    // write). A folder that hangs tells nothing until it answers.
    void whenKept(std::function<void(bool written)> then);

    // How long a change waits for others before the writer thread saves.
    static constexpr std::chrono::milliseconds kWriteDelay{150};

signals:
    void changed(const QStringList& keys);

private:
    void load();
    void scheduleWriteLocked();
    bool writePending();
    // The last write, then every whenWritten() still waiting.
    void writeAndTell();
    void writerLoop();

    const QString m_filePath;

    mutable std::mutex m_mutex;
    QVariantMap m_persistent;
    QVariantMap m_registration;
    bool m_dirty = false;
    bool m_writeScheduled = false;
    bool m_stopping = false;
    // Asked for by whenWritten(): written without the delay, then told.
    bool m_writeNow = false;
    std::vector<std::function<void(bool written)>> m_afterWrite;
    std::chrono::steady_clock::time_point m_writeDue;
    std::condition_variable m_wake;

    std::mutex m_fileMutex;  // orders whole writes; taken before m_mutex, never inside it
    QString m_lastWriteError;
    std::thread m_writer;
};

}  // namespace corvallet
