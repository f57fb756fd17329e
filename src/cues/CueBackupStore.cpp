/*
 * Writes, lists and thins out JSON copies of cue metadata. A save encodes once and puts the same
 * bytes under one name into up to two folders, then prunes each folder that took its copy. Reading
 * filters names by the recording's base name, decodes each match for its counts and merges both
 * folders, newest first. The store holds only its root path; with an empty root just the folder
 * beside the recording is used.
 */
#include "cues/CueBackupStore.h"

#include "foundation/DateByteText.h"
#include "foundation/RegularFile.h"

#include "log/AppLogManager.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "shared-client/TelemetrySink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <limits>

#include <algorithm>

namespace corvallet {

namespace {

const QString kBackupCategory = QStringLiteral("cue.backup");

void logWithTelemetry(const QString& level, const QString& message)
{
    AppLogManager::shared().log(level, kBackupCategory, message);
    CorvalletKit::TelemetrySink::shared().record(level == QLatin1String("ERROR") ? QStringLiteral("error")
                                                                                  : QStringLiteral("warning"),
                                                 kBackupCategory, message);
}

// The two underscores end the base name, so for "Act1" a name starting "Act1__" matches and one
// starting "Act10__" does not. backupFileName must keep this shape, or new backups are neither
// listed nor pruned.
bool isBackupOf(const QString& fileName, const QString& base)
{
    return QFileInfo(fileName).suffix() == QLatin1String("json") && fileName.startsWith(base + QStringLiteral("__"));
}

}  // namespace

QString CueBackupStore::Backup::summary() const
{
    QString text = QString::number(cueCount) + QStringLiteral(" cue") + (cueCount == 1 ? QString() : QStringLiteral("s"));
    if (noteCount >= 1)
        text += QStringLiteral(", ") + QString::number(noteCount) + QStringLiteral(" note")
            + (noteCount == 1 ? QString() : QStringLiteral("s"));
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    // Medium date style (the month's short name, in the locale's order) and
    // short time style.
    text += QStringLiteral(", ") + abbreviatedDateText(local.date(), locale) + QStringLiteral(" ")
        + locale.toString(local.time(), QLocale::ShortFormat);
    return text;
}

// Date and counts come from the file's modification time and decoded content. The stamp and cue
// number in its name are not read.
std::optional<CueBackupStore::Backup> CueBackupStore::Backup::load(const QString& path)
{
    const QFileInfo info(path);
    QDateTime modified = info.lastModified().toUTC();
    // A file without a valid time is dated far in the past, so it sorts behind dated backups and
    // loses a tie in best.
    if (!modified.isValid())
        modified = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2, Qt::UTC);
    const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::sidecar);
    if (!bytes)
        return std::nullopt;
    const Expected<SidecarData> meta = SidecarData::decode(*bytes, info.fileName());
    if (!meta)
        return std::nullopt;
    return Backup{path, modified, int(meta->cues.size()), meta->notes ? int(meta->notes->size()) : 0};
}

// The root is worked out on the first call and kept for the life of the process, even when it came
// out empty because the folder could not be made.
CueBackupStore CueBackupStore::standard()
{
    static const QString root = [] {
        const QString folder = AppPaths::applicationSupport();
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return QString();
        return folder;
    }();
    return CueBackupStore(root);
}

// "Act1.take2.mov" with 14 cues gives a name that starts "Act1.take2__" and ends "__14cues.json".
// The stamp is local time to the second, in the C locale so that the user's locale cannot change
// its digits.
QString CueBackupStore::backupFileName(const QString& recording, int cueCount)
{
    const QString base = QFileInfo(recording).completeBaseName();
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    return base + QStringLiteral("__") + stamp + QStringLiteral("__") + QString::number(cueCount)
        + QStringLiteral("cues.json");
}

QString CueBackupStore::applicationFolder(const QString& recording, const QString& root)
{
    if (root.isEmpty())
        return {};
    const QFileInfo info(recording);
    // The folder path goes into the key because recordings of the same name may lie in different
    // folders. It is cleaned first, so "/shows/a/../b" and "/shows/b" agree. Changing this
    // calculation would cut recordings off from backups already on disk.
    const QByteArray folder = QDir::cleanPath(info.absolutePath()).toUtf8();
    quint32 hash = 2166136261u;
    for (const char c : folder) {
        // Without the cast, bytes above 127 in a non-ASCII path would sign-extend where char is
        // signed, and the key would differ between platforms.
        hash ^= quint32(static_cast<unsigned char>(c));
        hash *= 16777619u;
    }
    const QString key = info.completeBaseName() + QStringLiteral("-")
        + QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0'));
    return QDir(root).filePath(QStringLiteral("Corvallet/CueBackups/") + key);
}

QString CueBackupStore::recordingFolder(const QString& recording)
{
    return QDir(QFileInfo(recording).absolutePath()).filePath(QStringLiteral(".corvallet-cue-backups"));
}

// The order decides ties: backups sorts stably and best keeps the earlier entry, so of two equal
// copies the application's one is chosen.
QList<QString> CueBackupStore::folders(const QString& recording) const
{
    QList<QString> list;
    const QString app = applicationFolder(recording, m_appSupportRoot);
    if (!app.isEmpty())
        list.append(app);
    list.append(recordingFolder(recording));
    return list;
}

bool CueBackupStore::backup(const SidecarData& metadata, const QString& recording) const
{
    const Expected<QByteArray> json = metadata.encodedJSON();
    if (!json) {
        logWithTelemetry(QStringLiteral("ERROR"), QStringLiteral("Could not encode cue metadata for backup"));
        return false;
    }
    return backupEncoded(*json, int(metadata.cues.size()), recording);
}

// The name is made once, so both copies carry the same stamp. `cueCount` is not checked against
// `json`; it goes only into the name and the log. One folder failing does not stop the other.
bool CueBackupStore::backupEncoded(const QByteArray& json, int cueCount, const QString& recording) const
{
    const QString name = backupFileName(recording, cueCount);
    bool written = false;
    for (const QString& folder : folders(recording)) {
        Expected<void> result;
        if (!QDir().mkpath(folder))
            result = makeError(atomicFileErrorDomain(), 1, QStringLiteral("could not create the folder"));
        else
            result = writeFileAtomically(QDir(folder).filePath(name), json);
        if (result) {
            // Pruned only after a successful write, so a folder that cannot take a new backup does
            // not lose old ones.
            prune(folder, recording);
            written = true;
        } else {
            logWithTelemetry(QStringLiteral("WARN"), QStringLiteral("Backup to %1 failed: %2")
                                                         .arg(QFileInfo(folder).fileName(), result.error().message));
        }
    }
    const QString recordingName = QFileInfo(recording).fileName();
    if (written) {
        AppLogManager::shared().info(kBackupCategory, QStringLiteral("Backed up %1 cue(s) for %2")
                                                   .arg(QString::number(cueCount), recordingName));
        return true;
    }
    logWithTelemetry(QStringLiteral("ERROR"), QStringLiteral("No cue backup could be written for ") + recordingName);
    return false;
}

// Unlike backup, this logs nothing on failure but hands the error to the caller, and it does not
// go through folders.
Expected<QString> CueBackupStore::backupInApplicationFolder(const SidecarData& metadata,
                                                           const QString& recording) const
{
    const QString folder = applicationFolder(recording, m_appSupportRoot);
    if (folder.isEmpty())
        return makeError(atomicFileErrorDomain(), 1, QStringLiteral("the application has no data folder"));
    const Expected<QByteArray> json = metadata.encodedJSON();
    if (!json)
        return json.error();
    if (!QDir().mkpath(folder))
        return makeError(atomicFileErrorDomain(), 1, QStringLiteral("could not create the folder ") + folder);
    const QString path = QDir(folder).filePath(backupFileName(recording, int(metadata.cues.size())));
    if (const Expected<void> written = writeFileAtomically(path, *json); !written)
        return written.error();
    prune(folder, recording);
    return path;
}

namespace {

// The names of the files in `folder` that are backups of `recording`.
QStringList backupNamesIn(const QString& folder, const QString& recording)
{
    QStringList found;
    const QString base = QFileInfo(recording).completeBaseName();
    const QDir dir(folder);
    if (!dir.exists())
        return found;
    // Hidden files are listed too: on Unix the backups of a recording whose name starts with a dot
    // are hidden themselves.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (isBackupOf(name, base))
            found.append(name);
    }
    return found;
}

}  // namespace

QList<CueBackupStore::Backup> CueBackupStore::backupsIn(const QString& folder, const QString& recording)
{
    QList<Backup> list;
    const QDir dir(folder);
    for (const QString& name : backupNamesIn(folder, recording)) {
        if (auto backup = Backup::load(dir.filePath(name)))
            list.append(*backup);
    }
    return list;
}

// Most cues wins, then the later date, then the earlier place in the list. With 14 cues from
// Monday, 14 from Tuesday and 12 from Wednesday, Tuesday's copy is chosen. Notes do not count.
std::optional<CueBackupStore::Backup> CueBackupStore::best(const QList<Backup>& list)
{
    if (list.isEmpty())
        return std::nullopt;
    Backup chosen = list.first();
    for (qsizetype i = 1; i < list.size(); ++i) {
        const Backup& b = list[i];
        if (b.cueCount > chosen.cueCount || (b.cueCount == chosen.cueCount && b.date > chosen.date))
            chosen = b;
    }
    return chosen;
}

QList<CueBackupStore::Backup> CueBackupStore::backups(const QString& recording) const
{
    QList<Backup> all;
    for (const QString& folder : folders(recording))
        all.append(backupsIn(folder, recording));
    std::stable_sort(all.begin(), all.end(), [](const Backup& a, const Backup& b) { return a.date > b.date; });
    return all;
}

std::optional<CueBackupStore::Backup> CueBackupStore::bestBackup(const QString& recording) const
{
    return best(backups(recording));
}

void CueBackupStore::prune(const QString& folder, const QString& recording) const
{
    // Only a folder holding more than 20 has any to let go: the backups are
    // read (each decoded, for its cues) only then.
    if (backupNamesIn(folder, recording).size() <= 20)
        return;
    // Counted again after decoding, because files that do not load drop out: 22 names of which 3
    // fail leave 19, and nothing is removed. Files that fail to load are not deleted here.
    const QList<Backup> list = backupsIn(folder, recording);
    if (list.size() <= 20)
        return;
    const std::optional<Backup> fullest = best(list);
    QList<Backup> sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Backup& a, const Backup& b) { return a.date > b.date; });
    // Places 0 to 19 are the newest 20. With 25 backups and the fullest at place 22, places 20,
    // 21, 23 and 24 are removed and 21 files stay.
    for (qsizetype i = 20; i < sorted.size(); ++i) {
        if (fullest && sorted[i].url == fullest->url)
            continue;
        QFile::remove(sorted[i].url);
    }
}

}  // namespace corvallet
