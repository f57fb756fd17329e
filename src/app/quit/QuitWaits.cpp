/*
 * Takes a snapshot of what may keep a quitting process alive and turns it into log text. The
 * snapshot joins the recorder's unfinished movies with this process's threads that are inside a
 * file call, as read from /proc. The text methods work on the stored lists, but folder names also
 * look up the file system type in the mount table when asked. Paths are handled as text, since
 * touching a file on a stalled folder could block the caller as well.
 */
#include "app/quit/QuitWaits.h"

#include "foundation/ProcessLook.h"
#include "recorder/TakeFinishing.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

namespace corvallet {

namespace {

// Gives an empty array when the file cannot be opened, for example because the thread has ended
// since the listing; trimming drops the final newline.
QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed();
}

// Empty for a thread that is not inside a file call, so now() lists only the threads that are.
std::optional<QuitWaits::Thread> threadInAFileCall(const QString& task)
{
    const std::optional<processlook::FileCall> call = processlook::fileCallOf(QFile::encodeName(task));
    if (!call)
        return std::nullopt;
    QuitWaits::Thread thread;
    thread.name = QString::fromUtf8(readProcFile(task + QStringLiteral("/comm")));
    thread.call = call->call;
    thread.file = call->file;
    thread.folder = call->folder;
    const QByteArray waitsIn = readProcFile(task + QStringLiteral("/wchan"));
    // wchan names the kernel function the thread sleeps in. When it cannot be read the text is
    // empty and the thread counts as not waiting on FUSE.
    thread.fuse = waitsIn.contains("fuse") || waitsIn.contains("request_wait_answer");
    return thread;
}

// The folder of an absolute path, from its text alone: nothing here may look
// at a file on a folder that does not answer.
QString folderOf(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    // "/media/share/a.mov" gives "/media/share"; "/a.mov" has its last slash at 0 and gives "/",
    // as does a text without a slash.
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

// The mount point and type of the file system holding `path`.
std::pair<QString, QString> mountOf(const QString& path)
{
    const QString absolute = QDir::cleanPath(path);
    QString bestPoint;
    QString bestType;
    // "<id> <parent> <dev> <root> <mount point> <options> [optional...] - <type> <source> <super options>"
    for (const QByteArray& line : readProcFile(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The number of optional fields varies from line to line, so the type is found as the
        // field after the dash and not at a fixed index.
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 1 >= fields.size())
            continue;
        // Spaces and the like come escaped as octal ("\040").
        QString point = QString::fromUtf8(fields.at(4));
        point.replace(QStringLiteral("\\040"), QStringLiteral(" "));
        // The added slash keeps "/media/share2/a.mov" from matching a mount at "/media/share".
        const bool within = point == QStringLiteral("/") || absolute == point
            || absolute.startsWith(point + QLatin1Char('/'));
        // The longest matching mount point wins: for "/media/share/a.mov", "/media/share" beats
        // "/". On equal length the later line replaces the earlier one.
        if (within && point.size() >= bestPoint.size()) {
            bestPoint = point;
            bestType = QString::fromUtf8(fields.at(dash + 1));
        }
    }
    return {bestPoint, bestType};
}

}  // namespace

QuitWaits QuitWaits::now()
{
    QuitWaits waits;
    // One reading of the clock serves all movies; the cast drops fractions, so 2.9 s is stored as
    // 2.
    const auto at = std::chrono::steady_clock::now();
    for (const TakeFinishing::Unfinished& movie : TakeFinishing::unfinished())
        waits.movies.append({movie.path, std::chrono::duration_cast<std::chrono::seconds>(at - movie.since)});
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (std::optional<Thread> thread = threadInAFileCall(tasks.filePath(task)))
            waits.threads.append(std::move(*thread));
    return waits;
}

QString QuitWaits::fileSystemType(const QString& path)
{
    return mountOf(path).second;
}

QStringList QuitWaits::folders() const
{
    QStringList paths;
    for (const Movie& movie : movies)
        paths.append(folderOf(movie.path));
    // Only FUSE waits add a folder here, so a thread busy on a local disk does not have its folder
    // reported as unresponsive.
    for (const Thread& thread : threads)
        if (thread.fuse && !thread.folder.isEmpty())
            paths.append(thread.folder);
    // Done before the lookup below, which reads the mount table once for each path left.
    paths.removeDuplicates();
    QStringList named;
    for (const QString& path : paths) {
        const QString type = fileSystemType(path);
        const QString shown = processlook::shownPath(path);
        named.append(type.isEmpty() ? shown : QStringLiteral("%1 (%2)").arg(shown, type));
    }
    return named;
}

bool QuitWaits::holdsTheProcess() const
{
    // Threads in other file calls do not count by themselves: without a movie they leave this
    // false.
    return !movies.isEmpty() || std::any_of(threads.cbegin(), threads.cend(), [](const Thread& t) { return t.fuse; });
}

QString QuitWaits::hardStopText(qint64 seconds) const
{
    const QString start = QStringLiteral("Quit still not finished after %1 s").arg(seconds);
    // Nothing is known to hold the process, so the text ends here without naming a folder.
    if (!holdsTheProcess())
        return start + QStringLiteral(", ending the process.");
    QStringList waiting;
    // Path and seconds go in through a single arg call, so a "%2" inside a file name is not taken
    // for a placeholder.
    for (const Movie& movie : movies)
        waiting.append(QStringLiteral("%1 is still not finished, %2 s after its finish was given up")
                           .arg(processlook::shownPath(movie.path), QString::number(movie.waited.count())));
    QStringList held;
    for (const Thread& thread : threads) {
        // A thread outside FUSE is listed only if its folder equals an unfinished movie's folder
        // exactly; one in a subfolder is left out.
        if (!thread.fuse && std::none_of(movies.cbegin(), movies.cend(), [&](const Movie& movie) {
                return !thread.folder.isEmpty() && thread.folder == folderOf(movie.path);
            }))
            continue;
        held.append(thread.file.isEmpty()
                        ? QStringLiteral("%1 in %2").arg(thread.name, thread.call)
                        : QStringLiteral("%1 in %2 on %3").arg(thread.name, thread.call, processlook::shownPath(thread.file)));
    }
    QString text = start + QStringLiteral(": the folder %1 does not answer").arg(folders().join(QStringLiteral(", ")));
    if (!waiting.isEmpty())
        text += QStringLiteral("; ") + waiting.join(QStringLiteral("; "));
    if (!held.isEmpty())
        text += QStringLiteral("; %1 thread(s) wait in the kernel on its files (%2)")
                    .arg(held.size())
                    .arg(held.join(QStringLiteral(", ")));
    text += QStringLiteral(
        ". The process is told to end now, but a file on a folder that does not answer holds it in the kernel until "
        "the folder answers again or is unmounted; what those files still held in memory is lost with it, and the next "
        "launch recovers the take from its file and its journal.");
    return text;
}

}  // namespace corvallet
