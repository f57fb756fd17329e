/*
 * Keeps a take's cue data inside the MP4 itself as a named JSON item and reads it back. Writing
 * has MP4Box build a second movie beside the original, checks its size, video track and duration,
 * and only then renames it over the original, so a failure before the rename leaves the movie in
 * place. Reading tries the in-process box reader first and turns to MP4Box only off the main
 * thread. Both uses of the tool go through locateMP4Box and runMP4Box with a fresh work folder,
 * which a scope guard removes on every return.
 */
#include "cues/EmbeddedCueMetadataStore.h"

#include "foundation/AppPaths.h"

#include "log/AppLogManager.h"
#include "mp4/QDLXBoxReader.h"
#include "foundation/AtomicFile.h"
#include "foundation/ChildProcess.h"
#include "foundation/MainThread.h"
#include "platform/media/MovieReader.h"
#include "shared-client/TelemetrySink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStringDecoder>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace corvallet {

namespace {

const QString kEmbedCategory = QStringLiteral("metadata");
const QString toolName = QStringLiteral("MP4Box");
// read() reports a movie of this size or smaller as having no item, without opening it.
constexpr qint64 smallestMovieWithItem = 65'536;

bool isExecutableFile(const QString& path)
{
    // isFile() is needed besides isExecutable(), because a folder usually carries the execute
    // permission too.
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// The bytes as text, or nothing when they are not valid UTF-8.
QString utf8OrNothing(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder knows of an error only after converting, so hasError() is asked afterwards.
    // Invalid output becomes empty text, which lets runMP4Box fall back to naming the exit code or
    // signal.
    QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

// Shortest round-trip form; a whole number keeps one decimal place.
QString secondsText(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 2 prints as "2.0" and 2.5 stays as it is. A form with an exponent, such as "1e+20", is left
    // alone, since ".0" after it would not be a number.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    // A missing file counts as 0 bytes, so callers need no separate error path for it.
    return info.exists() ? info.size() : 0;
}

}  // namespace

Error EmbeddedCueMetadataStore::mp4BoxNotFoundError()
{
    return makeError(errorDomain(), mp4BoxNotFound, QStringLiteral("MP4Box is not available."));
}

Error EmbeddedCueMetadataStore::itemNotFoundError()
{
    return makeError(errorDomain(), itemNotFound, QStringLiteral("No embedded cue metadata was found in this recording."));
}

Error EmbeddedCueMetadataStore::outputNotProducedError()
{
    return makeError(errorDomain(), outputNotProduced, QStringLiteral("MP4Box did not produce the expected output."));
}

// ---- Places -------------------------------------------------------------------

QString EmbeddedCueMetadataStore::resourcesFolder()
{
    return AppPaths::resources();
}

EmbeddedCueMetadataStore::ToolPlaces EmbeddedCueMetadataStore::ToolPlaces::current()
{
    ToolPlaces places;
    places.environmentPath = qEnvironmentVariable("TINDAMAR_MP4BOX_PATH");
    places.resourcesFolder = EmbeddedCueMetadataStore::resourcesFolder();
    places.fixedPaths = {QStringLiteral("/opt/homebrew/bin/MP4Box"), QStringLiteral("/usr/local/bin/MP4Box"),
                         QStringLiteral("/usr/bin/MP4Box")};
    places.searchPath = qEnvironmentVariable("PATH");
    return places;
}

Expected<QString> EmbeddedCueMetadataStore::locateMP4Box()
{
    return locateMP4Box(ToolPlaces::current());
}

Expected<QString> EmbeddedCueMetadataStore::locateMP4Box(const ToolPlaces& places)
{
    // The order is the priority: the environment variable, the resources folder, the fixed places,
    // then the PATH folders. A candidate that is not an executable file is passed over without an
    // error, even one named by the environment variable.
    QStringList candidates;
    if (!places.environmentPath.isEmpty())
        candidates << places.environmentPath;
    if (!places.resourcesFolder.isEmpty())
        candidates << places.resourcesFolder + QStringLiteral("/Tools/") + toolName;
    candidates << places.fixedPaths;
    // Empty parts are skipped because an empty folder name would produce the candidate "/MP4Box".
    for (const QString& folder : places.searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        candidates << folder + QLatin1Char('/') + toolName;
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    }
    return mp4BoxNotFoundError();
}

QString EmbeddedCueMetadataStore::makeWorkDirectory()
{
    // Only makes up a path; the caller creates the folder. The UUID gives each call its own, so
    // two runs at once do not share files.
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("tindamar-mp4box-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

QString EmbeddedCueMetadataStore::rewrittenMoviePath(const QString& moviePath)
{
    const QFileInfo info(moviePath);
    return info.dir().filePath(QStringLiteral(".tmp_embed_") + info.fileName());
}

QString EmbeddedCueMetadataStore::safetyCopyPath(const QString& moviePath)
{
    return moviePath + QStringLiteral(".qvbackup");
}

QString EmbeddedCueMetadataStore::recoveryURL(const QString& videoPath)
{
    // Returns a plain path. "/v/a.b.mp4" gives "/v/.a.b.tindamar-cues-recovery.json":
    // completeBaseName drops only the last suffix, and the leading dot hides the file.
    const QFileInfo info(videoPath);
    return info.dir().filePath(QLatin1Char('.') + info.completeBaseName() + QStringLiteral(".tindamar-cues-recovery.json"));
}

void EmbeddedCueMetadataStore::removeFileIfPresent(const std::optional<QString>& path)
{
    if (path)
        QFile::remove(*path);
}

void EmbeddedCueMetadataStore::removeWorkFiles(const QString& workFolder, const QString& rewrittenMovie)
{
    // The empty test matters: QDir with an empty path means the current directory, and
    // removeRecursively would delete that.
    if (!workFolder.isEmpty())
        QDir(workFolder).removeRecursively();
    if (!rewrittenMovie.isEmpty())
        QFile::remove(rewrittenMovie);
}

// ---- Running the tool -----------------------------------------------------------

Expected<QString> EmbeddedCueMetadataStore::runMP4Box(const QString& tool, const QStringList& arguments,
                                                      const std::optional<QString>& workingFolder,
                                                      std::optional<std::chrono::milliseconds> timeLimit)
{
    using namespace std::chrono_literals;
    // A limit given by the caller wins. Otherwise the main thread, which is blocked while the tool
    // runs, waits at most 3 s and other threads 30 s.
    const std::chrono::milliseconds limit = timeLimit.value_or(isMainThread() ? 3000ms : 30000ms);
    ChildProcessRequest request;
    request.program = tool;
    request.arguments = arguments;
    if (workingFolder)
        request.workingDirectory = *workingFolder;
    request.timeLimit = limit;
    request.terminateGrace = 1000ms;
    const ChildProcessResult result = ChildProcess::run(request);
    if (!result.started)
        return commandFailedError(QStringLiteral("Could not start MP4Box: %1").arg(result.startError));
    if (result.timedOut) {
        // Shows at least 1, since a limit below one second would be cut to 0.
        const qint64 seconds = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(limit).count());
        return commandFailedError(QStringLiteral("MP4Box took longer than %1 s, stopped.").arg(seconds));
    }
    // Both streams are joined, so findItemID sees the item lines whichever of them the tool
    // printed to.
    const QString text = (utf8OrNothing(result.standardOutput) + QLatin1Char('\n') + utf8OrNothing(result.standardError))
                             .trimmed();
    // A signal is tested before the exit code, because a process ended by a signal has no exit
    // code of its own. The tool's own text is preferred as the message where there is some.
    if (result.exitSignal != 0)
        return commandFailedError(text.isEmpty() ? QStringLiteral("MP4Box was ended by signal %1.").arg(result.exitSignal)
                                                 : text);
    if (result.exitCode != 0)
        return commandFailedError(text.isEmpty() ? QStringLiteral("MP4Box exited with code %1.").arg(result.exitCode) : text);
    return text;
}

std::chrono::milliseconds EmbeddedCueMetadataStore::writeTimeLimit(qint64 movieBytes)
{
    // 30 s, and 1 s more for every 20 MB: the rewrite reads and writes every
    // byte, on a slow external disk at some 40 MB/s together.
    constexpr qint64 bytesPerSecond = 20'000'000;
    // Whole division drops the rest: 19 MB adds nothing, 100 MB adds 5 s for 35 s in all, and 1 GB
    // gives 80 s. A negative size counts as 0.
    const qint64 extraSeconds = std::max<qint64>(0, movieBytes) / bytesPerSecond;
    return std::chrono::milliseconds((30 + extraSeconds) * 1000);
}

std::optional<qint64> EmbeddedCueMetadataStore::parseItemID(const QString& line)
{
    static const QRegularExpression pattern(QStringLiteral("ID\\s+(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    // captured(0) is the whole match, such as "ID 12", so the digits are picked out of it to give
    // 12. A number too long for 64 bits makes toLongLong fail and gives none.
    QString digits;
    for (QChar c : match.captured(0)) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

Expected<QString> EmbeddedCueMetadataStore::findItemID(const QString& tool, const QString& moviePath)
{
    const Expected<QString> output = runMP4Box(tool, {QStringLiteral("-p=0"), QStringLiteral("-info"), moviePath});
    if (!output)
        return output.error();
    const QStringList lines = output->split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    const auto collect = [&](const QString& marker) {
        std::optional<qint64> smallest;
        for (const QString& line : lines) {
            // Only the line is lowered, so a marker matches only if it is passed in lower case.
            if (!line.toLower().contains(marker))
                continue;
            // The smallest id is kept, so the result does not depend on the order in which the
            // tool lists the items.
            if (const auto id = parseItemID(line); id && (!smallest || *id < *smallest))
                smallest = id;
        }
        return smallest;
    };
    // Lines that carry the cue item's name are preferred. The wider search by MIME type runs only
    // when none of them gives an id, as it could also match another JSON item.
    std::optional<qint64> id = collect(QString::fromLatin1(QDLXBoxReader::cueItemName));
    if (!id)
        id = collect(QStringLiteral("application/json"));
    if (!id)
        return itemNotFoundError();
    return QString::number(*id);
}

// ---- Checking a rewrite ---------------------------------------------------------

std::optional<std::pair<int, double>> EmbeddedCueMetadataStore::probeMovie(const QString& moviePath)
{
    // Owned jointly by the caller and the probe thread. If the wait ends first, the thread still
    // writes into live memory rather than into the locals of a function that has returned.
    struct Shared {
        QSemaphore done;
        std::pair<int, double> result{0, 0.0};
    };
    auto shared = std::make_shared<Shared>();
    // The probe may hang on a damaged file; the caller stops waiting after
    // 30 s and the thread finishes on its own.
    std::thread([shared, moviePath] {
        // A file that cannot be opened leaves 0 tracks and 0 s. That differs from the empty
        // result, which means only that the probe did not finish in time.
        if (auto reader = MovieReader::open(moviePath)) {
            int videoTracks = 0;
            for (const MovieTrack& track : (*reader)->tracks())
                videoTracks += track.kind == MovieTrack::Kind::video ? 1 : 0;
            shared->result.first = videoTracks;
            const MediaTime duration = (*reader)->duration();
            const double seconds = duration.isValid() ? duration.seconds() : 0.0;
            shared->result.second = std::isfinite(seconds) ? seconds : 0.0;
        }
        // Released last, after both values are set, so a caller that acquires the semaphore reads
        // finished results.
        shared->done.release();
    }).detach();
    if (!shared->done.tryAcquire(1, 30'000))
        return std::nullopt;
    return shared->result;
}

Expected<void> EmbeddedCueMetadataStore::verifyRewrite(const QString& rewrittenPath, const QString& sourcePath)
{
    const QString sourceName = QFileInfo(sourcePath).fileName();
    const auto rewritten = probeMovie(rewrittenPath);
    if (!rewritten)
        return commandFailedError(QStringLiteral("Could not read the rewritten %1.").arg(QFileInfo(rewrittenPath).fileName()));
    // A rewrite that could not be opened also ends here, since its probe reports 0 tracks.
    if (rewritten->first == 0)
        return commandFailedError(
            QStringLiteral("Refusing to replace %1: the rewritten file has no video track.").arg(sourceName));
    const auto source = probeMovie(sourcePath);
    // Up to half a second of loss is accepted: for a source of 60.0 s, 59.5 s passes and 59.4 s is
    // refused. A source with no readable duration offers nothing to compare with, so the rewrite
    // then stands on its video track alone.
    if (!source || source->second <= 0 || rewritten->second >= source->second - 0.5)
        return {};
    return commandFailedError(QStringLiteral("Refusing to replace %1: rewritten duration %2s vs %3s.")
                                  .arg(sourceName, secondsText(rewritten->second), secondsText(source->second)));
}

// ---- Writing --------------------------------------------------------------------

Expected<void> EmbeddedCueMetadataStore::write(const SidecarData& metadata, const QString& moviePath) const
{
    const QString ext = QFileInfo(moviePath).suffix().toLower();
    if (ext != QLatin1String("mp4") && ext != QLatin1String("m4v"))
        return commandFailedError(QStringLiteral("Embedded cue metadata is only enabled for MP4 recordings."));
    const Expected<QString> tool = locateMP4Box();
    if (!tool)
        return tool.error();

    const QString workFolder = makeWorkDirectory();
    if (!QDir().mkpath(workFolder))
        return commandFailedError(QStringLiteral("Could not create the work folder %1.").arg(workFolder));
    // Whatever happens from here on, the work files go.
    QString rewritten;
    // The guard captures rewritten by reference, so it sees the path assigned further down. On a
    // return before that the name is empty and only the work folder is removed; after a successful
    // rename there is no file left under that name.
    const auto cleanup = qScopeGuard([&] { removeWorkFiles(workFolder, rewritten); });
    // The tool writes into a temporary of this write's own: what a process
    // that ended before its rename left under the temporary's name never
    // stands in the way (on a FAT drive it could not even be truncated).
    Expected<NamedTempFile> temp =
        NamedTempFile::create(moviePath, QFileInfo(rewrittenMoviePath(moviePath)).fileName());
    if (!temp)
        return commandFailedError(QStringLiteral("Could not create the rewritten movie beside %1: %2")
                                      .arg(QFileInfo(moviePath).fileName(), temp.error().message));
    rewritten = temp->path();

    const QString jsonPath = QDir(workFolder).filePath(QString::fromLatin1(QDLXBoxReader::cueItemName));
    const Expected<QByteArray> json = metadata.encodedJSON();
    if (!json)
        return json.error();
    if (const Expected<void> written = writeFileAtomically(jsonPath, *json); !written)
        return written.error();

    // MP4Box applies these in order. The first -set-meta removes the meta box the movie may
    // already have, so saving again replaces the cue item instead of adding a second one, and the
    // next creates a new box with the handler type declared by QDLXBoxReader. -out sends the
    // result to the temporary, which leaves the original unchanged while the tool runs.
    const QStringList arguments{QStringLiteral("-p=0"),
                                QStringLiteral("-set-meta"),
                                QStringLiteral("NULL"),
                                QStringLiteral("-set-meta"),
                                QString::fromLatin1(QDLXBoxReader::handlerType),
                                QStringLiteral("-tmp"),
                                workFolder,
                                QStringLiteral("-add-item"),
                                jsonPath + QStringLiteral(":name=") + QString::fromLatin1(QDLXBoxReader::cueItemName)
                                    + QStringLiteral(":mime=application/json"),
                                QStringLiteral("-out"),
                                rewritten,
                                moviePath};
    // The tool copies the whole movie: off the main thread a long take gets
    // the time its size needs rather than the fallback to the sidecar.
    const std::optional<std::chrono::milliseconds> limit =
        isMainThread() ? std::nullopt : std::optional(writeTimeLimit(fileSize(moviePath)));
    // On the main thread no limit is passed, so runMP4Box applies its own 3 s.
    if (const Expected<QString> ran = runMP4Box(*tool, arguments, std::nullopt, limit); !ran)
        return ran.error();
    // An exit code of 0 does not prove that anything was written, so the file itself is checked.
    if (!QFileInfo::exists(rewritten) || fileSize(rewritten) <= 0)
        return outputNotProducedError();

    const qint64 original = fileSize(moviePath);
    const qint64 produced = fileSize(rewritten);
    // A cheap test before the movie is probed. For an original of 1000 bytes, 499 are refused and
    // 500 pass. An original of size 0 skips the test.
    if (original >= 1 && produced < original / 2)
        return commandFailedError(QStringLiteral("Refusing to replace %1: MP4Box produced %2 bytes from %3.")
                                      .arg(QFileInfo(moviePath).fileName(), QString::number(produced),
                                           QString::number(original)));
    if (const Expected<void> verified = verifyRewrite(rewritten, moviePath); !verified)
        return verified.error();

    const QString safety = safetyCopyPath(moviePath);
    // QFile::copy does not overwrite, so a copy left by an earlier run has to go first. The new
    // one stays on disk if the rename below fails and is deleted once it has succeeded.
    QFile::remove(safety);
    QFile::copy(moviePath, safety);
    // The rewrite keeps the movie's permissions; then one rename puts it in
    // the movie's place, so there is never a moment without a movie at the
    // path.
    QFile::setPermissions(rewritten, QFileInfo(moviePath).permissions());
    // std::rename replaces an existing target in one step on POSIX systems, whereas QFile::rename
    // refuses when the target exists. Source and target must be on the same file system, which is
    // why the temporary is made beside the movie.
    if (std::rename(QFile::encodeName(rewritten).constData(), QFile::encodeName(moviePath).constData()) != 0) {
        // Saved at once, because the logging calls below may change errno.
        const int code = errno;
        const QString message = QStringLiteral("Replace failed for %1; original preserved at %2")
                                    .arg(QFileInfo(moviePath).fileName(), QFileInfo(safety).fileName());
        AppLogManager::shared().log(QStringLiteral("ERROR"), kEmbedCategory, message);
        CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), kEmbedCategory, message);
        return commandFailedError(QStringLiteral("Could not replace %1: %2")
                                      .arg(QFileInfo(moviePath).fileName(), QString::fromLocal8Bit(std::strerror(code))));
    }
    // The rename itself survives a power cut only once the folder is synced.
    if (const int folder = ::open(QFile::encodeName(QFileInfo(moviePath).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
        folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    // Called only after the rename, when the temporary's old path no longer holds the file.
    temp->landed();
    QFile::remove(safety);
    return {};
}

// ---- Reading --------------------------------------------------------------------

Expected<SidecarData> EmbeddedCueMetadataStore::read(const QString& moviePath) const
{
    const QFileInfo info(moviePath);
    if (!info.exists() || info.size() <= smallestMovieWithItem)
        return itemNotFoundError();
    // A reader error is handled like an absent item and falls through to the tool. Once the reader
    // has found bytes, the result of decoding them is final, even if it is an error.
    if (const Expected<std::optional<QByteArray>> bytes = QDLXBoxReader::readCueJSON(moviePath); bytes && *bytes)
        return SidecarData::decode(**bytes, info.fileName());
    // The tool is a child process: never on the main thread.
    if (isMainThread())
        return itemNotFoundError();

    const Expected<QString> tool = locateMP4Box();
    if (!tool)
        return tool.error();
    const QString workFolder = makeWorkDirectory();
    if (!QDir().mkpath(workFolder))
        return commandFailedError(QStringLiteral("Could not create the work folder %1.").arg(workFolder));
    // The empty second argument means there is no rewritten movie to delete; reading creates
    // nothing outside the work folder.
    const auto cleanup = qScopeGuard([&] { removeWorkFiles(workFolder, {}); });

    const Expected<QString> id = findItemID(*tool, moviePath);
    if (!id)
        return id.error();
    // The tool runs inside the work folder so that the file it dumps lands there and is removed
    // with it. A relative movie path would be looked up from that folder too, so moviePath should
    // be absolute.
    const Expected<QString> dumped =
        runMP4Box(*tool, {QStringLiteral("-p=0"), QStringLiteral("-dump-item"), *id, moviePath}, workFolder);
    if (!dumped) {
        const QString message = dumped.error().message;
        // The exit code alone does not tell a missing item from a real failure, so the message is
        // searched. These three texts become itemNotFound, which lets a caller treat a movie
        // without cues differently from a tool that failed.
        if (dumped.error().domain == errorDomain() && dumped.error().code == commandFailed
            && (message.contains(QLatin1String("No meta box"), Qt::CaseInsensitive)
                || message.contains(QLatin1String("Item not found"), Qt::CaseInsensitive)
                || message.contains(QLatin1String("resource not found"), Qt::CaseInsensitive)))
            return itemNotFoundError();
        return dumped.error();
    }

    const QDir folder(workFolder);
    QString itemPath = folder.filePath(QString::fromLatin1(QDLXBoxReader::cueItemName));
    // The dumped file is expected under the item's name. If it has another, the first file by name
    // is taken, which works because the folder was created for this call and holds only what the
    // tool put there.
    if (!QFileInfo::exists(itemPath)) {
        const QStringList entries = folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        if (entries.isEmpty())
            return itemNotFoundError();
        itemPath = folder.filePath(entries.first());
    }
    QFile file(itemPath);
    if (!file.open(QIODevice::ReadOnly))
        return commandFailedError(QStringLiteral("Could not read %1: %2").arg(file.fileName(), file.errorString()));
    // The item the tool wrote is bounded like the native reader's items.
    const QByteArray bytes = file.read(qint64(QDLXBoxReader::maxItemBytes));
    return SidecarData::decode(bytes, info.fileName());
}

}  // namespace corvallet
