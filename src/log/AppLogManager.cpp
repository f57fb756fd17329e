#include "log/AppLogManager.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/DialogTracker.h"
#include "foundation/RandomUuid.h"
#include "foundation/RealtimeThreadPriority.h"
#include "foundation/SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <cstdlib>


namespace corvallet {

namespace {
constexpr auto kMarkerSearch = "app: Logger ready:";
// Lines that could not reach the file are kept (up to this many) and written
// before the next line, so a short failure to open or to write the file (a
// full disk) loses nothing and never touches what the file already held.
constexpr int kMaxPendingLines = 2000;

QString defaultLogDirectory()
{
    if (AppPaths::applicationSupport().isEmpty())
        return AppPaths::temporary() + QStringLiteral("/Corvallet/Logs");
    return AppPaths::logs();
}
}  // namespace

// The file side of the log; lives on the log queue only.
struct AppLogManager::Writer {
    QString path;
    QList<QByteArray> pending;

    void write(const QByteArray& line)
    {
        pending.append(line);
        if (pending.size() > kMaxPendingLines)
            pending.remove(0, pending.size() - kMaxPendingLines);
        QByteArray bytes;
        for (const QByteArray& l : std::as_const(pending))
            bytes += l;
        const bool written = QFileInfo::exists(path) ? append(bytes) : bool(writeFileAtomically(path, bytes));
        if (written)
            pending.clear();
    }

    // True when every byte reached the file. A failed write (a full disk)
    // keeps the lines like a file that cannot be opened; a partly written
    // batch is cut off again so that the retry neither repeats nor splits a
    // line. Should even that fail, what reached the file stays handed over.
    bool append(const QByteArray& bytes)
    {
        QFile file(path);
        // Unbuffered, so the write itself reports what reached the file
        // instead of a flush inside close() that nobody checks.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const qint64 sizeBefore = file.size();
        const qint64 done = file.write(bytes);
        if (done == bytes.size())
            return true;
        if (done > 0 && !file.resize(sizeBefore))
            dropHandedOver(done);
        return false;
    }

    // Removes the first `count` bytes of the pending lines.
    void dropHandedOver(qint64 count)
    {
        while (count > 0 && !pending.isEmpty()) {
            if (pending.first().size() <= count) {
                count -= pending.first().size();
                pending.removeFirst();
            } else {
                pending.first().remove(0, count);
                count = 0;
            }
        }
    }
};

AppLogManager& AppLogManager::shared()
{
    static AppLogManager* instance = [] {
        // A line formatted here, before the drain at exit is registered
        // (below), makes the statics every line is formatted with (Qt's
        // calendars, locales and time zones): exit frees them only after
        // that drain has run.
        (void)AppLogEntry{QUuid(), QDateTime::currentDateTime(), QString(), QString(), QString()}.fileLine();
        auto* manager = new AppLogManager(defaultLogDirectory());
        // First use may come from any thread; the list belongs to the main thread.
        if (QCoreApplication* app = QCoreApplication::instance(); app && manager->thread() != app->thread())
            manager->moveToThread(app->thread());
        // The dialog tracker sits below the log; its lines come here.
        DialogTracker::shared().setLogSink(
            [manager](const QString& message) { manager->info(QStringLiteral("dialog"), message); });
        // The shared log is never destroyed: its queue drains as the
        // application object goes, before the process' statics (the locale
        // and calendar data each line is formatted with) are torn down under
        // lines still being written.
        qAddPostRoutine(flushSharedLog);
        // So does the one line about real-time scheduling for capture.
        RealtimeThreadPriority::shared().setLogSink(
            [manager](const QString& message) { manager->warn(QStringLiteral("scheduling"), message); });
        // A process that ends without its application object going (one
        // that calls exit(), a fuzz driver) drains the queue at exit.
        std::atexit(flushSharedLog);
        return manager;
    }();
    return *instance;
}

void AppLogManager::flushSharedLog()
{
    shared().flush();
}

AppLogManager::AppLogManager(const QString& directory, const QDateTime& launchDate, QObject* parent)
    : QObject(parent)
    , m_logDirectory(QDir::cleanPath(directory))
    , m_writer(std::make_shared<Writer>())
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.corvallet.app-log")))
{
    QDir().mkpath(m_logDirectory);
    m_filePath = m_logDirectory + QStringLiteral("/Corvallet-")
        + launchDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
    m_writer->path = m_filePath;
    info(QStringLiteral("app"), launchMarkerPrefix() + m_filePath);
}

AppLogManager::~AppLogManager()
{
    // Drains the queue: every line queued so far reaches the file.
    flush();
    m_queue.reset();
}

void AppLogManager::log(const QString& level, const QString& category, const QString& message)
{
    AppLogEntry entry{randomUuid(), QDateTime::currentDateTime(), level, category, message};
    std::weak_ptr<Writer> weak = m_writer;
    m_queue->async([this, weak, entry = std::move(entry)] {
        const auto writer = weak.lock();
        if (!writer)
            return;
        writer->write(entry.fileLine().toUtf8());
        // The manager outlives every queued task (its destructor drains the
        // queue); a posted call that arrives after it is gone is dropped.
        QMetaObject::invokeMethod(this, [this, entry] { appendOnMain(entry); }, Qt::QueuedConnection);
    });
}

void AppLogManager::appendOnMain(const AppLogEntry& entry)
{
    m_entries.append(entry);
    if (m_entries.size() > maxEntries)
        m_entries.remove(0, m_entries.size() - maxEntries);
    emit entryAdded(entry);
    emit entriesChanged();
}

QString AppLogManager::recentEntriesText(int count, int characters) const
{
    const qsizetype n = std::clamp<qsizetype>(count, 0, m_entries.size());
    QStringList lines;
    lines.reserve(n);
    for (qsizetype i = m_entries.size() - n; i < m_entries.size(); ++i)
        lines.append(m_entries[i].displayLine());
    return lastCharacters(lines.join(QLatin1Char('\n')), characters);
}

QString AppLogManager::previousLaunchLogTail(int lines, int characters) const
{
    QString result;
    const auto read = [&] {
        result = readLogTail(m_filePath, lines, characters, true);
        if (!result.isEmpty())
            return;
        const QFileInfoList items = QDir(m_logDirectory).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        const QString own = QFileInfo(m_filePath).absoluteFilePath();
        std::optional<QFileInfo> newest;
        QDateTime newestDate;
        for (const QFileInfo& item : items) {
            if (item.suffix() != QStringLiteral("log") || item.absoluteFilePath() == own)
                continue;
            QDateTime modified = item.lastModified();
            if (!modified.isValid())
                modified = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2);
            if (!newest || modified > newestDate) {
                newest = item;
                newestDate = modified;
            }
        }
        if (newest)
            result = readLogTail(newest->absoluteFilePath(), lines, characters, false);
    };
    if (m_queue->isCurrent())
        read();
    else
        m_queue->sync(read);
    return result;
}

void AppLogManager::flush() const
{
    if (m_queue && !m_queue->isCurrent())
        m_queue->sync([] {});
}

QString AppLogManager::readLogTail(const QString& path, int lines, int characters, bool beforeLastMarker)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList all = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (beforeLastMarker) {
        qsizetype marker = -1;
        for (qsizetype i = all.size() - 1; i >= 0; --i) {
            if (all[i].contains(QLatin1String(kMarkerSearch))) {
                marker = i;
                break;
            }
        }
        if (marker < 0)
            return {};
        all = all.mid(0, marker);
    }
    const qsizetype keep = std::clamp<qsizetype>(lines, 0, all.size());
    return lastCharacters(all.mid(all.size() - keep).join(QLatin1Char('\n')), characters);
}

QString AppLogManager::lastCharacters(const QString& text, int characters)
{
    if (characters <= 0)
        return {};
    if (text.size() <= characters)
        return text;  // a grapheme is at least one code unit
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    int counted = 0;
    qsizetype position = text.size();
    while (counted < characters) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return text;
        position = previous;
        ++counted;
    }
    return text.mid(position);
}

}  // namespace corvallet
