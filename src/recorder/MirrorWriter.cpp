#include "recorder/MirrorWriter.h"

#include "foundation/AppPaths.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "recorder/ProgrammeVideoPath.h"
#include "recorder/TakeFinishing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvallet {

MirrorWriter::MirrorWriter(StatusHandler onStatus)
    : m_onStatus(std::move(onStatus)),
      m_diskQueue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.writer.mirror-disk")))
{
}

MirrorWriter::~MirrorWriter()
{
    discard(std::move(m_writer.writer));
    m_writer = {};
    // Lets a finish or a cancel still running complete before the handler goes.
    m_diskQueue.reset();
}

void MirrorWriter::setFaultInjector(MovieWriter::FaultInjector injector)
{
    m_faultInjector = std::move(injector);
}

void MirrorWriter::report(Status status, const QString& activePath)
{
    if (m_onStatus)
        m_onStatus(status, activePath, m_take);
}

void MirrorWriter::discard(std::unique_ptr<MovieWriter> writer)
{
    if (!writer || !m_diskQueue)
        return;
    // Cancelling waits for the writer's encoder thread, which may be stuck in
    // a write to the mirror's disk: that wait belongs to the disk queue, and
    // lasts at most the bound there. A cancelled fragmented movie keeps what
    // it wrote.
    m_diskQueue->async([held = std::make_shared<std::unique_ptr<MovieWriter>>(std::move(writer))] {
        const QString name = QFileInfo((*held)->path()).fileName();
        if (!TakeFinishing::releaseWithin(std::move(*held), TakeFinishing::kBound, {}))
            applog::error(QString::fromLatin1(kLogCategory),
                          QStringLiteral("Mirror %1 was given up while its folder took no writes for %2 s (master "
                                         "unaffected)")
                              .arg(name, QString::number(TakeFinishing::kBound.count())),
                          true);
    });
}

void MirrorWriter::prepare(const MirrorConfiguration& configuration, const QString& masterPath, std::uint64_t take)
{
    discard(std::move(m_writer.writer));
    m_writer = {};
    m_activePath.clear();
    m_pendingPath.reset();
    m_take = take;
    m_clean = configuration.clean;
    m_cleanScratch = {};
    if (!configuration.enabled || configuration.folder.isEmpty())
        return;
    const QFileInfo folder(configuration.folder);
    if (!folder.exists())
        return;
    // A mirror folder that is the take's own folder would make the mirror
    // delete and overwrite the master file: no mirror then.
    const QString masterFolder = QFileInfo(masterPath).absoluteDir().canonicalPath();
    if (!masterFolder.isEmpty() && folder.canonicalFilePath() == masterFolder) {
        applog::warn(QString::fromLatin1(kLogCategory),
                     QStringLiteral("Mirror folder is the recording folder, no mirror for this take"), true);
        report(Status::degraded);
        return;
    }
    const QString path = QDir(configuration.folder).filePath(QFileInfo(masterPath).fileName());
    QFile::remove(path);
    m_pendingPath = path;
}

void MirrorWriter::create(const TakeWriterConfiguration::Request& master)
{
    discard(std::move(m_writer.writer));
    m_writer = {};
    if (!m_pendingPath)
        return;
    TakeWriterConfiguration::Request request = master;
    request.path = *m_pendingPath;
    auto made = TakeWriterConfiguration::makeWriter(request);
    if (made && (*made).writer->status() != MovieWriter::Status::writing)
        made = makeError(QString::fromLatin1(kErrorDomain), -1, QStringLiteral("The mirror writer did not start."));
    if (!made) {
        applog::error(QString::fromLatin1(kLogCategory),
                      QStringLiteral("Mirror writer init failed (master unaffected): ") + made.error().message, true);
        drop(true);
        return;
    }
    m_writer = std::move(*made);
    m_leftOutPictures = 0;
    if (m_faultInjector)
        m_writer.writer->setFaultInjector(m_faultInjector);
    m_activePath = request.path;
    applog::info(QString::fromLatin1(kLogCategory), QStringLiteral("Mirror writer ready \u2192 ") + m_activePath);
    report(Status::writing, m_activePath);
}

const VideoFrame* MirrorWriter::cleanCopy(const VideoFrame& picture)
{
    if (!m_clean || !m_writer.writer || picture.isNull())
        return nullptr;
    if (m_cleanScratch.isNull() || m_cleanScratch.width() != picture.width()
        || m_cleanScratch.height() != picture.height())
        m_cleanScratch = VideoFrame::allocate(VideoFrame::PixelFormat::bgra, picture.width(), picture.height());
    if (m_cleanScratch.isNull())
        return nullptr;
    ProgrammeVideoPath::copyPixels(picture, m_cleanScratch, {});
    return &m_cleanScratch;
}

void MirrorWriter::appendVideo(const VideoFrame& picture, MediaTime outputTime)
{
    MovieWriter* writer = m_writer.writer.get();
    if (!writer || m_writer.videoInput < 0 || picture.isNull())
        return;
    const MovieWriter::Status status = writer->status();
    if (status == MovieWriter::Status::failed) {
        // The encoder thread reports a refused write (a full disk) here, not
        // in the append that queued it: for the operator it is the same.
        const std::optional<Error> error = writer->error();
        applog::error(QString::fromLatin1(kLogCategory),
                      QStringLiteral("Mirror video append failed, degrading mirror (master unaffected)"), true);
        if (error)
            applog::info(QString::fromLatin1(kLogCategory), QStringLiteral("Mirror writer error: ") + error->message);
        drop(true);
        return;
    }
    if (status != MovieWriter::Status::writing)
        return;
    // The mirror's own buffer: its encoder may read it after the master's
    // picture (or the clean scratch) has been reused.
    VideoFrame copy;
    if (writer->isReadyForMoreMediaData(m_writer.videoInput))
        copy = m_pool.take(VideoFrame::PixelFormat::bgra, picture.width(), picture.height());
    if (copy.isNull()) {
        leaveOut(outputTime);
        return;
    }
    ProgrammeVideoPath::copyPixels(picture, copy, {});
    copy.setPresentationTime(outputTime);
    if (auto appended = writer->appendVideo(m_writer.videoInput, copy, outputTime); !appended) {
        applog::error(QString::fromLatin1(kLogCategory),
                      QStringLiteral("Mirror video append failed, degrading mirror (master unaffected)"), true);
        applog::info(QString::fromLatin1(kLogCategory),
                     QStringLiteral("Mirror writer error: ") + appended.error().message);
        drop(true);
    }
}

void MirrorWriter::leaveOut(MediaTime outputTime)
{
    // Said at the first, counted after: the finish says how many.
    if (m_leftOutPictures++ > 0)
        return;
    applog::warn(QString::fromLatin1(kLogCategory),
                 QStringLiteral("Mirror %1 left out a picture at %2 s: its encoder falls behind, and what it cannot "
                                "take at once is not in the mirror (master unaffected)")
                     .arg(QFileInfo(m_activePath).fileName(), QString::number(outputTime.seconds(), 'f', 2)),
                 true);
}

void MirrorWriter::appendAudio(int trackIndex, const AudioBuffer& buffer)
{
    MovieWriter* writer = m_writer.writer.get();
    if (!writer || trackIndex < 0 || trackIndex >= static_cast<int>(m_writer.trackInputs.size()))
        return;
    const int input = m_writer.trackInputs[static_cast<std::size_t>(trackIndex)];
    if (writer->status() == MovieWriter::Status::writing && writer->isReadyForMoreMediaData(input))
        (void)writer->appendAudio(input, buffer);
}

void MirrorWriter::appendLTC(const AudioBuffer& buffer)
{
    MovieWriter* writer = m_writer.writer.get();
    if (!writer || m_writer.ltcInput < 0)
        return;
    if (writer->status() == MovieWriter::Status::writing && writer->isReadyForMoreMediaData(m_writer.ltcInput))
        (void)writer->appendAudio(m_writer.ltcInput, buffer);
}

void MirrorWriter::finish()
{
    m_pendingPath.reset();
    m_cleanScratch = {};
    if (!m_writer.writer)
        return;
    std::unique_ptr<MovieWriter> writer = std::move(m_writer.writer);
    m_writer = {};
    if (writer->status() != MovieWriter::Status::writing) {
        discard(std::move(writer));
        m_activePath.clear();
        report(Status::degraded);
        return;
    }
    m_activePath.clear();
    // finishWriting lets the queued media through, finishes every input and
    // syncs the file: the mirror disk's time, never the master's.
    m_diskQueue->async([this, held = std::make_shared<std::unique_ptr<MovieWriter>>(std::move(writer)),
                        take = m_take, leftOut = m_leftOutPictures] {
        const QString path = (*held)->path();
        const QString folder = QFileInfo(path).absolutePath();
        // Finished on a thread of its own: a mirror folder that takes no
        // writes holds that thread, the disk queue at most the bound.
        const std::optional<TakeFinishing::Outcome> finished = TakeFinishing::finishWithin(
            std::move(*held), {}, TakeFinishing::kBound, [path](const TakeFinishing::Outcome& late) {
                if (late.status == MovieWriter::Status::completed && late.check.onDisk())
                    applog::warn(QString::fromLatin1(kLogCategory),
                                 QStringLiteral("Mirror %1 was finished late, once its folder took writes again")
                                     .arg(QFileInfo(path).fileName()),
                                 true);
                else
                    applog::error(QString::fromLatin1(kLogCategory),
                                  QStringLiteral("Mirror %1 could not be finished: %2")
                                      .arg(QFileInfo(path).fileName(),
                                           late.error ? late.error->message : QStringLiteral("not on the disk")),
                                  true);
            });
        if (!finished) {
            applog::error(QString::fromLatin1(kLogCategory),
                          QStringLiteral("Mirror not finished: the mirror folder %1 took no writes for %2 s; the "
                                         "picture %3 held in memory is lost unless the folder takes writes again "
                                         "(master unaffected)")
                              .arg(folder, QString::number(TakeFinishing::kBound.count()), QFileInfo(path).fileName()),
                          true);
            if (m_onStatus)
                m_onStatus(Status::degraded, {}, take);
            return;
        }
        const bool completed = finished->status == MovieWriter::Status::completed;
        if (completed && leftOut > 0) {
            applog::warn(QString::fromLatin1(kLogCategory),
                         QStringLiteral("Mirror finalized (2nd disk) without %1 pictures its encoder could not take in "
                                        "time (master unaffected)")
                             .arg(leftOut),
                         true);
        } else if (completed) {
            applog::info(QString::fromLatin1(kLogCategory), QStringLiteral("Mirror finalized (2nd disk)"));
        } else {
            applog::info(QString::fromLatin1(kLogCategory), QStringLiteral("Mirror finalize failed (master unaffected)"));
            if (finished->error)
                applog::info(QString::fromLatin1(kLogCategory), QStringLiteral("Mirror writer error: ")
                                                                    + finished->error->message);
        }
        if (m_onStatus)
            m_onStatus(completed ? Status::off : Status::degraded, {}, take);
    });
}

void MirrorWriter::drop(bool degraded)
{
    discard(std::move(m_writer.writer));
    m_writer = {};
    m_activePath.clear();
    m_cleanScratch = {};
    report(degraded ? Status::degraded : Status::off);
}

std::optional<qint64> MirrorWriter::freeBytes(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return AppPaths::freeSpaceForImportantUsage(folder);
}

}  // namespace corvallet
