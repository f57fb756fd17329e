/*
 * Collects a summary, the recent log, the output audit trail, the ends of the newest log files and
 * a CPU sample in a temporary folder, and packs that folder into one zip. saveBundle reads the
 * shared log, audit trail and secrets on the calling thread, then hands plain values to
 * buildBundle on the queue of the destination folder. The outcome returns to the main thread,
 * where the file is revealed and the completion is called. Texts go through ReportRedaction before
 * they are packed. The three main texts and the archive itself must succeed; log copies and the
 * CPU sample are left out when they fail.
 */
#include "diagnostics/BlackBoxReport.h"

#include "diagnostics/ReportRedaction.h"
#include "foundation/AppInfo.h"
#include "foundation/AtomicFile.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "log/AppLogManager.h"
#include "platform/desktop/Workspace.h"
#include "platform/diagnostics/StackSampler.h"
#include "platform/diagnostics/ThreadStack.h"
#include "platform/diagnostics/TracerGate.h"
#include "platform/secrets/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

namespace corvallet {

namespace {

// Starts the name shared by the archive and the single folder inside it.
constexpr const char* kPrefix = "Corvallet-BugReport-";

Error fileError(const QString& message)
{
    return makeError(QStringLiteral("BlackBoxReport"), 0, message);
}

Expected<void> writeText(const QString& folder, const QString& name, const QString& text)
{
    return writeFileAtomically(folder + u'/' + name, text.toUtf8());
}

// A regular file (never through a link), its last `cap` bytes.
std::optional<QByteArray> readTail(const QString& path, qint64 cap)
{
    QFile file(path);
    // A used-up budget arrives here as a cap of 0, and the file is then left out instead of being
    // added empty.
    if (cap <= 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    struct stat info {};
    // Asked of the open descriptor, not of the path, so type and size belong to the very file that
    // is read below.
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    const qint64 size = qint64(info.st_size);
    // A file of 5,000 bytes with a cap of 2,000 is read from offset 3,000; one within the cap is
    // read from its start.
    if (size > cap && !file.seek(size - cap))
        return std::nullopt;
    // The size is the one measured above, so lines appended to a live log meanwhile do not push
    // the read past the cap.
    return file.read(std::min(size, cap));
}

// The newest two ".log" files of the folder (exact extension, regular files
// only, not followed through links), newest first; an unreadable date is the
// distant past, ties keep the listing's order.
QStringList newestLogFiles(const QString& folder)
{
    // QDir takes an empty path for the current directory, which would put unrelated logs in the
    // report.
    if (folder.isEmpty())
        return {};
    QDir dir(folder);
    const QFileInfoList listed = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    std::vector<std::pair<QDateTime, QString>> logs;
    for (const QFileInfo& info : listed) {
        // suffix() is the part after the last dot, so "app.log.1" has the suffix "1" and is passed
        // over.
        if (info.suffix() != QStringLiteral("log") || info.isSymLink())
            continue;
        QDateTime modified = info.lastModified();
        if (!modified.isValid())
            modified = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2);
        logs.emplace_back(modified, info.absoluteFilePath());
    }
    std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList out;
    for (std::size_t i = 0; i < logs.size() && i < 2; ++i)
        out.append(logs[i].second);
    return out;
}

struct ThreadTimes {
    QString name;
    qint64 tid = 0;
    // Processor time since the thread began, in clock ticks. One reading says nothing about the
    // present; captureCPUSample subtracts two of them.
    qint64 ticks = 0;
};

// utime + stime of every thread of the process, from /proc.
std::vector<ThreadTimes> threadTimes()
{
    std::vector<ThreadTimes> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        // A thread can end between the listing and this open; it is then skipped.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(stat.read(4096));
        const qsizetype open = text.indexOf(u'(');
        // A thread name may itself hold spaces and parentheses, so it runs from the first opening
        // to the last closing one. Splitting the whole line at spaces would shift the fields after
        // such a name.
        const qsizetype close = text.lastIndexOf(u')');
        if (open < 0 || close < open)
            continue;
        // Starts behind the parenthesis and its space, so fields[0] is field 3 and field n sits at
        // n - 3: utime at 11, stime at 12, which takes at least 13 entries.
        const QStringList fields = text.mid(close + 2).split(u' ', Qt::SkipEmptyParts);
        // After the name: state is field 3 of the file; utime 14 and stime 15.
        if (fields.size() < 13)
            continue;
        out.push_back({text.mid(open + 1, close - open - 1), tid.toLongLong(),
                       fields[11].toLongLong() + fields[12].toLongLong()});
    }
    return out;
}

Expected<void> zipFolder(const QString& workRoot, const QString& folderName, const QString& archive)
{
    int error = 0;
    // With ZIP_EXCL the open fails when the archive already exists, so an existing file is not
    // added to.
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!zip)
        return fileError(BlackBoxReport::compressFailedText());
    bool ok = zip_dir_add(zip, (folderName + u'/').toUtf8().constData(), ZIP_FL_ENC_UTF_8) >= 0;
    const QDir folder(workRoot + u'/' + folderName);
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        if (!ok)
            break;
        // Offset 0 and length -1 mean the whole file. libzip reads it only in zip_close, so the
        // working folder must still be there at that point.
        zip_source_t* source = zip_source_file(zip, QFile::encodeName(file.absoluteFilePath()).constData(), 0, -1);
        if (!source) {
            ok = false;
            break;
        }
        const QByteArray name = (folderName + u'/' + file.fileName()).toUtf8();
        if (zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            // A successful add hands the source over to the archive; only after a failed one does
            // it still belong to this function.
            zip_source_free(source);
            ok = false;
        }
    }
    // A failed close leaves the archive open, to be discarded.
    if (!ok || zip_close(zip) != 0) {
        zip_discard(zip);
        QFile::remove(archive);
        return makeError(QString::fromLatin1(BlackBoxReport::errorDomain), 1, BlackBoxReport::compressFailedText());
    }
    return {};
}

}  // namespace

QString BlackBoxReport::stamp(const QDateTime& time)
{
    // Becomes part of a file name, hence no colons in the time. It counts whole seconds, so two
    // reports within one second share a stamp and buildBundle tells them apart by a number.
    return time.toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
}

QString BlackBoxReport::header(const QString& stampText, const QString& shortVersion, const QString& buildNumber,
                               const QString& systemVersion)
{
    const QString version = shortVersion.isEmpty() ? QStringLiteral("?") : shortVersion;
    const QString build = buildNumber.isEmpty() ? QStringLiteral("?") : buildNumber;
    // The three-value arg() fills its markers in one pass, so a "%1" inside a version text stays
    // as it is.
    return QStringLiteral("Corvallet bug report bundle \u2014 %1\n").arg(stampText)
           + QStringLiteral("App %1 (build %2) \u00b7 %3\n").arg(version, build, systemVersion);
}

QString BlackBoxReport::thisSystemVersion()
{
    return QStringLiteral("Linux %1 (kernel %2)").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

QString BlackBoxReport::auditTrailText(const QList<OutputAuditLog::Entry>& entries)
{
    // An empty trail gets a fixed text, so the reader can tell it from a file that failed to fill.
    if (entries.isEmpty())
        return emptyAuditText();
    QStringList lines;
    lines.reserve(entries.size());
    for (const OutputAuditLog::Entry& entry : entries) {
        // "SENT" is padded to the seven letters of "BLOCKED", which keeps the targets in one
        // column. Times are local, to the millisecond.
        lines.append(entry.time.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")) + u' '
                     + (entry.sent ? QStringLiteral("SENT   ") : QStringLiteral("BLOCKED")) + u' ' + entry.target
                     + QStringLiteral(": ") + entry.detail);
    }
    return lines.join(u'\n');
}

void BlackBoxReport::captureCPUSample(const QString& path, const Options& options)
{
    // Two readings with a sleep between them: the calling thread is blocked for the whole window.
    // Without a first reading no file is written, and the bundle goes out without a CPU sample.
    const std::vector<ThreadTimes> before = threadTimes();
    if (before.empty())
        return;
    std::this_thread::sleep_for(options.sampleWindow);
    const std::vector<ThreadTimes> after = threadTimes();
    // sysconf returns -1 on failure; the lower bound of 1 keeps the divisor positive.
    const long ticksPerSecond = std::max(1L, ::sysconf(_SC_CLK_TCK));
    struct Row {
        ThreadTimes thread;
        double cpuSeconds;
    };
    std::vector<Row> rows;
    for (const ThreadTimes& now : after) {
        // Matched by thread id, because several threads can carry the same name.
        const auto earlier = std::find_if(before.begin(), before.end(), [&](const ThreadTimes& t) { return t.tid == now.tid; });
        // A thread born during the window has no earlier reading, so all its ticks count. One that
        // ended during it is missing from the second reading and gets no row. From 1200 to 1250
        // ticks at 100 per second is 0.5 s, or 50 % of a one-second window.
        const qint64 used = now.ticks - (earlier != before.end() ? earlier->ticks : 0);
        rows.push_back({now, double(used) / double(ticksPerSecond)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.cpuSeconds > b.cpuSeconds; });
    // The count is used as seconds, both in the heading and in the percentages.
    const double window = double(options.sampleWindow.count());
    QString text = QStringLiteral("CPU by thread over %1 s (process %2)\n\n").arg(window).arg(::getpid());
    text += QStringLiteral("%1 %2 %3\n").arg(QStringLiteral("CPU %"), 7).arg(QStringLiteral("Thread id"), 10).arg(QStringLiteral("Name"));
    for (const Row& row : rows) {
        // The percentage is of one core, so the rows of a busy process can add up to more than
        // 100. The name is filled in last: a "%1" in it is then not taken for a marker by a later
        // arg().
        text += QStringLiteral("%1 %2 %3\n")
                    .arg(window > 0 ? row.cpuSeconds / window * 100.0 : 0.0, 7, 'f', 1)
                    .arg(row.thread.tid, 10)
                    .arg(row.thread.name);
    }
    if (options.stacksAllowed) {
        // The main thread's stack costs no other thread anything: always.
        const QString mainStack = path + QStringLiteral(".main");
        if (ThreadStack::writeMainThreadStack(mainStack, std::chrono::seconds(2)) == 0) {
            QFile file(mainStack);
            if (file.open(QIODevice::ReadOnly))
                text += QStringLiteral("\n") + QString::fromUtf8(file.readAll());
        }
        // The path lies in the folder that gets zipped, so this raw, unredacted stack file has to
        // go before packing; its text has already been taken over. The same holds for the
        // ".stacks" file below.
        QFile::remove(mainStack);
        // Every thread's stops them all while the tool runs: decided now, as
        // it would start, by what records or streams at this moment.
        StackSampler::Options limits;
        limits.euStackLimit = options.toolLimit;
        limits.gdbLimit = options.toolLimit;
        const StackSampler sampler(limits);
        const QString stacks = path + QStringLiteral(".stacks");
        // Only success and a refusal while busy add text below; with any other status the report
        // simply lacks this section.
        const int status = sampler.checkAvailable() ? sampler.sampleToFile(::getpid(), stacks) : -1;
        if (status == 0) {
            QFile file(stacks);
            if (file.open(QIODevice::ReadOnly))
                text += QStringLiteral("\nCall stacks of every thread\n\n") + QString::fromUtf8(file.readAll());
        } else if (status == StackSampler::refusedWhileBusy) {
            text += QStringLiteral("\nCall stacks of the other threads left out: %1.\n").arg(TracerGate::closedReason());
        }
        QFile::remove(stacks);
    } else {
        text += QStringLiteral("\nCall stacks left out: a take was recording or being finished.\n");
    }
    // Stack frames can quote what a thread was handling: the one redaction of
    // the bundle applies here too.
    (void)writeFileAtomically(path, ReportRedaction(options.secrets).apply(text).toUtf8());
}

Expected<QString> BlackBoxReport::buildBundle(const Inputs& inputs, const Options& options)
{
    // One instant names the folder, the archive and the header line, so the three agree however
    // long the gathering takes.
    const QString stampText = stamp(options.now);
    const QString name = QString::fromLatin1(kPrefix) + stampText;
    const ReportRedaction redaction(options.secrets);

    // A private folder of this request (0700), holding the bundle's folder.
    QTemporaryDir work((options.temporaryRoot.isEmpty() ? QDir::tempPath() : options.temporaryRoot)
                       + QStringLiteral("/corvallet-report-XXXXXX"));
    // The folder is deleted when this object goes out of scope, on early returns too, unless
    // setAutoRemove(false) was called first.
    if (!work.isValid())
        return fileError(QStringLiteral("Could not make a working folder: %1").arg(work.errorString()));
    const QString folder = work.path() + u'/' + name;
    if (!QDir().mkpath(folder))
        return fileError(QStringLiteral("Could not make the folder %1.").arg(folder));

    const QString systemVersion = options.systemVersion.isEmpty() ? thisSystemVersion() : options.systemVersion;
    const QString diagnostics =
        header(stampText, options.shortVersion, options.buildNumber, systemVersion) + inputs.summary;
    for (const auto& [file, text] : {std::pair{QStringLiteral("diagnostics.txt"), diagnostics},
                                     std::pair{QStringLiteral("recent-log.txt"), inputs.recentLog},
                                     std::pair{QStringLiteral("output-audit.txt"), inputs.auditTrail}}) {
        if (auto written = writeText(folder, file, redaction.apply(text)); !written) {
            // Keeps what was gathered so far on disk when the bundle cannot be completed.
            work.setAutoRemove(false);
            return written.error();
        }
    }

    // One budget for both logs, newest first. With a cap of 1,000 bytes, a newest log of 700 goes
    // in whole and the older one gives its last 300.
    qint64 budget = options.logCopyCap;
    for (const QString& log : newestLogFiles(inputs.logFolder)) {
        const auto bytes = readTail(log, budget);
        if (!bytes)
            continue;
        // Counts the bytes read, not the length after redaction.
        budget -= bytes->size();
        // The cut can fall inside a multi-byte character; fromUtf8 then puts a replacement
        // character there instead of failing.
        const QString redacted = redaction.apply(QString::fromUtf8(*bytes));
        (void)writeFileAtomically(folder + u'/' + QFileInfo(log).fileName(), redacted.toUtf8());
    }

    captureCPUSample(folder + QStringLiteral("/cpu-sample.txt"), options);

    QString destination = options.destinationFolder;
    // The home folder stands in only for a missing Desktop. A folder named by the caller is not
    // replaced: if it is no folder, the check below returns an error.
    if (destination.isEmpty()) {
        destination = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (destination.isEmpty() || !QFileInfo(destination).isDir())
            destination = QDir::homePath();
    }
    const QFileInfo destinationInfo(destination);
    if (!destinationInfo.isDir())
        return fileError(QStringLiteral("The folder %1 cannot take the report.").arg(destination));

    // Written beside its place under a name of this request, then moved in
    // without replacing anything: an earlier report of the same second keeps
    // its file and this one takes the next free name.
    const QString partial = destination + QStringLiteral("/.") + name + u'-'
                            + QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".zip.partial");
    // Written in the destination folder, so the move below stays within one folder and nobody
    // finds a half-written archive under the final name.
    if (auto zipped = zipFolder(work.path(), name, partial); !zipped) {
        work.setAutoRemove(false);
        return zipped.error();
    }
    // The first try has no number, the next ones end in "-2", "-3" and so on up to "-999".
    for (int n = 1; n < 1000; ++n) {
        const QString target = destination + u'/' + name + (n == 1 ? QString() : QStringLiteral("-%1").arg(n))
                               + QStringLiteral(".zip");
        // Three outcomes: an error ends the search and removes the partial file, false means the
        // name is taken and the next is tried, true means the report is in place.
        const Expected<bool> moved = moveWithoutReplacing(partial, target);
        if (!moved) {
            QFile::remove(partial);
            return moved.error();
        }
        if (*moved)
            return target;
    }
    QFile::remove(partial);
    return fileError(QStringLiteral("Could not find a free name for the report in %1.").arg(destination));
}

void BlackBoxReport::saveBundle(const QString& summary, std::function<void(Expected<QString>)> completion,
                                Options options)
{
    AppLogManager& log = AppLogManager::shared();
    // Taken as plain values before the work is queued, so the report shows the state at the
    // request and buildBundle need not read the log or audit objects from another thread.
    Inputs inputs{summary, log.recentEntriesText(500, 160000), auditTrailText(OutputAuditLog::shared().entries()),
                  log.logDirectory()};
    // Only empty options are filled in; values set by the caller stay.
    if (options.secrets.isEmpty())
        options.secrets = SecretStore::shared().cachedValues();
    if (options.shortVersion.isEmpty())
        options.shortVersion = AppInfo::version();
    if (options.buildNumber.isEmpty())
        options.buildNumber = AppInfo::buildNumber();
    // On the queue of the folder the bundle goes to (the Desktop unless told).
    const QString folder = options.destinationFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
        : options.destinationFolder;
    // The lambda is mutable because it moves the completion on to the main thread; captures of a
    // const lambda could only be copied.
    FolderQueues::run(folder, [inputs = std::move(inputs), options = std::move(options),
                                          completion = std::move(completion)]() mutable {
        Expected<QString> result = buildBundle(inputs, options);
        runOnMain([result = std::move(result), completion = std::move(completion)]() mutable {
            if (result)
                Workspace::shared().revealFile(*result);
            // Comes last because the result is moved into the completion, after revealFile has
            // used it. An empty completion is allowed.
            if (completion)
                completion(std::move(result));
        });
    });
}

void BlackBoxReport::saveBundle(const QString& summary, std::function<void(Expected<QString>)> completion)
{
    saveBundle(summary, std::move(completion), Options{});
}

}  // namespace corvallet

