#pragma once

#include "log/AppLogEntry.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace corvallet {

class SerialQueue;

// The daily application log: one file per launch day under
// "<application support>/Corvallet/Logs", written on the log's own serial
// queue, plus the newest entries in memory for the diagnostics screen.
// A log call never blocks and never fails visibly.
class AppLogManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString logDirectory READ logDirectory CONSTANT)
    Q_PROPERTY(QString fileURL READ fileURL CONSTANT)

public:
    static constexpr int maxEntries = 500;

    // The process-wide log, made on first use from any thread.
    static AppLogManager& shared();

    // A log writing into `directory` (created when missing), its file named
    // after `launchDate`. The shared instance uses the application-support
    // folder and now; tests make their own.
    explicit AppLogManager(const QString& directory, const QDateTime& launchDate = QDateTime::currentDateTime(),
                           QObject* parent = nullptr);
    ~AppLogManager() override;

    // Any thread; returns before anything is written.
    void log(const QString& level, const QString& category, const QString& message);
    void info(const QString& category, const QString& message) { log(QStringLiteral("INFO"), category, message); }
    void warn(const QString& category, const QString& message) { log(QStringLiteral("WARN"), category, message); }
    void error(const QString& category, const QString& message) { log(QStringLiteral("ERROR"), category, message); }

    // The newest entries, oldest first; main thread only.
    const QList<AppLogEntry>& entries() const { return m_entries; }
    QString logDirectory() const { return m_logDirectory; }
    QString fileURL() const { return m_filePath; }

    // The newest `count` entries as display lines, cut to the last
    // `characters` user-perceived characters. Main thread.
    QString recentEntriesText(int count, int characters) const;

    // What earlier launches wrote: the lines before this launch's marker in
    // today's file, else the newest other ".log" file of the folder. Runs on
    // the log queue (synchronously), so it sees every line queued before it.
    QString previousLaunchLogTail(int lines, int characters) const;

    // Blocks until every line queued so far is in the file. For the hard stop
    // and for tests; never call it from the log queue itself.
    void flush() const;

    // Lines of `path` as the readers see them (blank lines dropped), the
    // last `lines`, cut to `characters`; with `beforeLastMarker`, only what
    // precedes the last launch marker (empty without one).
    static QString readLogTail(const QString& path, int lines, int characters, bool beforeLastMarker);
    // The last `characters` user-perceived characters of `text`.
    static QString lastCharacters(const QString& text, int characters);

    static QString launchMarkerPrefix() { return QStringLiteral("Logger ready: "); }

signals:
    // Main thread, after `entries` changed.
    void entriesChanged();
    void entryAdded(const corvallet::AppLogEntry& entry);

private:
    struct Writer;
    void appendOnMain(const AppLogEntry& entry);
    static void flushSharedLog();

    QString m_logDirectory;
    QString m_filePath;
    QList<AppLogEntry> m_entries;
    std::shared_ptr<Writer> m_writer;
    std::unique_ptr<SerialQueue> m_queue;
};

}  // namespace corvallet
