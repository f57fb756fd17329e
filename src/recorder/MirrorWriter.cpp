#include "recorder/MirrorWriter.h"

#include "foundation/AppPaths.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "log/AppLog.h"
#include "recorder/ProgrammeVideoPath.h"
#include "recorder/TakeFinishing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace corvallet {

// One take's mirror as its writer queue, its disk queue and the watch share
// it. Nobody holds the lock across a call that may wait on a disk.
struct MirrorWriter::Attempt {
    QString folder;
    QString fileName;
    std::uint64_t take = 0;
    StatusHandler onStatus;
    Scheduler* watch = nullptr;

    std::mutex lock;
    std::condition_variable changed;
    // Disk queue work posted and not yet run to its end.
    int steps = 0;
    // The folder step under way (watch clock), none at zero, and what it does.
    std::chrono::nanoseconds stepSince{0};
    QString stepWhat;
    // The look at the folder: the mirror's path, none for no mirror.
    bool prepared = false;
    std::optional<QString> path;
    // The open: the writer made, until the writer queue (or the finish)
    // takes it; openEnded once it has run either way.
    bool openEnded = false;
    TakeWriterConfiguration::Writer opened;
    // The writer the writer queue writes to, for the watch.
    MovieWriter* writing = nullptr;
    // While the disk queue finishes the movie (on a thread that owns the
    // writer): how long its write has waited, for the watch.
    std::function<std::chrono::nanoseconds()> ending;
    // Its owner let it go: what the disk queue makes from now on is let go.
    bool abandoned = false;
    // Its owner posts nothing more.
    bool ended = false;
    // What waited for the mirror's open or its encoder at the take's end,
    // until its finish takes it on the disk queue (behind an open that may
    // hang): let go as the mirror is given up, so a mirror that stops
    // answering holds none of it past the watch's limit.
    std::deque<Waiting> finishWaiting;
    // The watch gave it up; its folder counts as hung while `folderHeld`
    // lives (a step still waiting on it, a writer still being let go).
    std::atomic<bool> givenUp{false};
    std::chrono::nanoseconds givenUpAt{0};
    std::shared_ptr<void> folderHeld;

    std::chrono::nanoseconds now() const { return watch->clock().now(); }
    void report(Status status, const QString& activePath = {}) const
    {
        if (onStatus)
            onStatus(status, activePath, take);
    }
    // Under `lock`: given up, or a folder step unanswered for the limit.
    bool stuckLocked() const
    {
        return givenUp || (stepSince.count() != 0 && now() - stepSince >= kStoppedAnswering);
    }
};

namespace {

QString category()
{
    return QString::fromLatin1(MirrorWriter::kLogCategory);
}

QString seconds(std::chrono::nanoseconds time)
{
    return QString::number(std::chrono::duration<double>(time).count(), 'f', 1);
}

// The folders a given-up mirror still waits on, by their clean path (no
// disk is asked), with how many of its steps and writers wait there.
std::mutex& hungLock()
{
    static auto* const lock = new std::mutex;
    return *lock;
}

std::map<QString, int>& hungFolders()
{
    static auto* const folders = new std::map<QString, int>;
    return *folders;
}

std::shared_ptr<void> holdHungFolder(const QString& folder)
{
    const QString key = QDir::cleanPath(folder);
    {
        std::lock_guard guard(hungLock());
        ++hungFolders()[key];
    }
    return std::shared_ptr<void>(nullptr, [key](void*) {
        std::lock_guard guard(hungLock());
        const auto found = hungFolders().find(key);
        if (found != hungFolders().end() && --found->second <= 0)
            hungFolders().erase(found);
    });
}

void sayAnsweredAgain(const MirrorWriter::Attempt& attempt, std::chrono::nanoseconds late, const QString& kept)
{
    applog::warn(category(),
                 QStringLiteral("The mirror on %1 answered again %2 s after it was given up: %3, and the next take "
                                "tries the folder again")
                     .arg(QDir::toNativeSeparators(attempt.folder), seconds(late), kept),
                 true);
}

// A folder step of the disk queue begins: false when the mirror is not
// wanted any more.
bool beginStep(MirrorWriter::Attempt& attempt, const QString& what)
{
    std::lock_guard guard(attempt.lock);
    if (attempt.givenUp || attempt.abandoned)
        return false;
    attempt.stepSince = attempt.now();
    attempt.stepWhat = what;
    return true;
}

// It ended: false when the mirror is not wanted any more. One the watch
// gave up meanwhile says that its folder answered again.
bool endStep(MirrorWriter::Attempt& attempt)
{
    std::shared_ptr<void> held;
    std::chrono::nanoseconds late{0};
    bool wanted = false;
    {
        std::lock_guard guard(attempt.lock);
        attempt.stepSince = std::chrono::nanoseconds(0);
        wanted = !attempt.givenUp && !attempt.abandoned;
        if (attempt.givenUp) {
            held = std::move(attempt.folderHeld);
            late = attempt.now() - attempt.givenUpAt;
        }
    }
    attempt.changed.notify_all();
    if (held)
        sayAnsweredAgain(attempt, late, QStringLiteral("%1 has no mirror").arg(attempt.fileName));
    return wanted;
}

// A picture (a copy of the mirror's own) or sound for the mirror's writer.
// A picture answers whether it went in, or the writer's error.
Expected<bool> feedPicture(TakeWriterConfiguration::Writer& mirror, const VideoFrame& copy, MediaTime outputTime)
{
    MovieWriter& writer = *mirror.writer;
    const MovieWriter::Status status = writer.status();
    if (status == MovieWriter::Status::failed) {
        // The encoder thread reports a refused write (a full disk) here, not
        // in the append that queued it: for the operator it is the same.
        const std::optional<Error> error = writer.error();
        return error ? *error
                     : makeError(QString::fromLatin1(MirrorWriter::kErrorDomain), -1,
                                 QStringLiteral("The mirror writer failed (no error detail)."));
    }
    if (status != MovieWriter::Status::writing || !writer.isReadyForMoreMediaData(mirror.videoInput))
        return false;
    if (auto appended = writer.appendVideo(mirror.videoInput, copy, outputTime); !appended)
        return appended.error();
    return true;
}

void feedSound(TakeWriterConfiguration::Writer& mirror, int track, const AudioBuffer& buffer)
{
    const int input = track < 0                                              ? mirror.ltcInput
                      : track < static_cast<int>(mirror.trackInputs.size()) ? mirror.trackInputs[std::size_t(track)]
                                                                             : -1;
    MovieWriter& writer = *mirror.writer;
    if (input >= 0 && writer.status() == MovieWriter::Status::writing && writer.isReadyForMoreMediaData(input))
        (void)writer.appendAudio(input, buffer);
}

double soundLength(const AudioBuffer& buffer)
{
    return buffer.sampleRate() > 0 ? double(buffer.frameCount()) / buffer.sampleRate() : 0;
}

// Disk queue, at the finish: until the picture input has room, for as long
// as the writer moves its movie on and the mirror is not given up.
void waitForRoom(TakeWriterConfiguration::Writer& mirror, const std::atomic<bool>& givenUp)
{
    MovieWriter& writer = *mirror.writer;
    std::uint64_t moves = writer.progress();
    auto moved = std::chrono::steady_clock::now();
    while (!givenUp && writer.status() == MovieWriter::Status::writing
           && !writer.isReadyForMoreMediaData(mirror.videoInput)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = std::chrono::steady_clock::now();
        if (const std::uint64_t seen = writer.progress(); seen != moves) {
            moves = seen;
            moved = now;
        } else if (now - moved >= MirrorWriter::kStoppedAnswering) {
            return;
        }
    }
}

void sayAppendFailed(const Error& error)
{
    applog::error(category(), QStringLiteral("Mirror video append failed, degrading mirror (master unaffected)"), true);
    applog::info(category(), QStringLiteral("Mirror writer error: ") + error.message);
}

// Under the attempt's lock: gives the take's mirror up (once), its folder
// counting as hung from now on, and what `writer` holds in memory goes at
// once (its file keeps what it took).
bool giveUpLocked(MirrorWriter::Attempt& attempt, MovieWriter* writer)
{
    if (attempt.givenUp)
        return false;
    attempt.givenUp = true;
    attempt.givenUpAt = attempt.now();
    attempt.folderHeld = holdHungFolder(attempt.folder);
    attempt.finishWaiting.clear();
    if (writer)
        (void)writer->giveUp();
    return true;
}

void sayGivenUp(MirrorWriter::Attempt& attempt, const QString& what)
{
    attempt.changed.notify_all();
    applog::error(category(),
                  QStringLiteral("The mirror on %1 stopped answering; the master goes on: %2 went unanswered for "
                                 "%3 s, and the mirror of %4 is given up (its file keeps what it took)")
                      .arg(QDir::toNativeSeparators(attempt.folder), what, seconds(MirrorWriter::kStoppedAnswering),
                           attempt.fileName),
                  true);
    attempt.report(MirrorWriter::Status::degraded);
}

// Disk queue: lets a writer done with go, waiting for it at most
// TakeFinishing's bound. One the watch gave up holds its folder as hung
// (`folderHeld`) until its write returns, which is then said.
void letGoOfWriter(std::unique_ptr<MovieWriter> writer, const std::shared_ptr<MirrorWriter::Attempt>& attempt,
                   std::shared_ptr<void> folderHeld, TakeFinishing::Admission admission = {})
{
    if (!writer)
        return;
    const QString name = QFileInfo(writer->path()).fileName();
    const bool givenUp = attempt && attempt->givenUp;
    const auto answered = [attempt, givenUp, name] {
        if (givenUp)
            sayAnsweredAgain(*attempt, attempt->now() - attempt->givenUpAt,
                             QStringLiteral("its file %1 keeps what it took before").arg(name));
    };
    if (TakeFinishing::releaseWithin(std::move(writer), TakeFinishing::kBound,
                                     [folderHeld, answered](const TakeFinishing::Outcome&) { answered(); },
                                     std::move(admission))) {
        answered();
        return;
    }
    // One the watch gave up was said then.
    if (!givenUp)
        applog::error(category(),
                      QStringLiteral("Mirror %1 was given up while its folder took no writes for %2 s (master "
                                     "unaffected)")
                          .arg(name, QString::number(TakeFinishing::kBound.count())),
                      true);
}

QString writeUnanswered()
{
    return QStringLiteral("a write to its movie");
}

// The watch, every kWatchInterval while the take's mirror may wait on its
// folder: a folder step or a write unanswered for kStoppedAnswering gives
// the mirror up and says so. It reads the step's start and the writer's
// counters under the attempt's lock, which nobody holds across a wait.
void watchAttempt(std::weak_ptr<MirrorWriter::Attempt> weak, Scheduler* scheduler)
{
    scheduler->schedule(MirrorWriter::kWatchInterval, [weak, scheduler] {
        const std::shared_ptr<MirrorWriter::Attempt> attempt = weak.lock();
        if (!attempt)
            return;
        QString what;
        {
            std::lock_guard guard(attempt->lock);
            if (attempt->givenUp || (attempt->ended && attempt->steps == 0))
                return;
            if (attempt->stepSince.count() != 0 && attempt->now() - attempt->stepSince >= MirrorWriter::kStoppedAnswering)
                what = attempt->stepWhat;
            else if (attempt->writing && attempt->writing->fileWriteHeldFor() >= MirrorWriter::kStoppedAnswering)
                what = writeUnanswered();
            else if (attempt->ending && attempt->ending() >= MirrorWriter::kStoppedAnswering)
                what = writeUnanswered();
            if (!what.isEmpty())
                (void)giveUpLocked(*attempt, attempt->writing);
        }
        if (what.isEmpty()) {
            watchAttempt(weak, scheduler);
            return;
        }
        sayGivenUp(*attempt, what);
    });
}

// Disk queue, at the finish, until what waits for the mirror's file has
// reached it: a write unanswered for kStoppedAnswering gives the mirror up
// as the watch does while the take records (false then). An encoder that
// stops moving on for TakeFinishing's bound is left to the finish.
bool drainsIntoItsFile(MirrorWriter::Attempt& attempt, MovieWriter& writer)
{
    std::uint64_t moves = writer.progress();
    auto moved = std::chrono::steady_clock::now();
    for (;;) {
        if (writer.fileWriteHeldFor() >= MirrorWriter::kStoppedAnswering) {
            bool gaveUp = false;
            {
                std::lock_guard guard(attempt.lock);
                gaveUp = giveUpLocked(attempt, &writer);
            }
            if (gaveUp)
                sayGivenUp(attempt, writeUnanswered());
            return false;
        }
        const MovieWriter::Held held = writer.held();
        if (writer.status() != MovieWriter::Status::writing
            || (held.queuedBytes == 0 && held.packetBytes == 0 && writer.fileWriteHeldFor().count() == 0))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = std::chrono::steady_clock::now();
        if (const std::uint64_t seen = writer.progress(); seen != moves) {
            moves = seen;
            moved = now;
        } else if (now - moved >= TakeFinishing::kBound) {
            return true;
        }
    }
}

}  // namespace

MirrorWriter::MirrorWriter(StatusHandler onStatus, Scheduler* watch)
    : m_onStatus(std::move(onStatus)), m_watch(watch ? watch : &mainThreadScheduler())
{
}

MirrorWriter::~MirrorWriter()
{
    const std::shared_ptr<Attempt> current = m_attempt;
    // A write of the mirror's still under way is waited for up to the limit
    // (the watch may not run while this waits): past it the mirror is given
    // up here, and nothing below waits for it.
    if (current && m_writer.writer) {
        MovieWriter& writer = *m_writer.writer;
        while (writer.fileWriteHeldFor().count() != 0 && writer.fileWriteHeldFor() < kStoppedAnswering)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bool gaveUp = false;
        if (writer.fileWriteHeldFor() >= kStoppedAnswering) {
            std::lock_guard guard(current->lock);
            gaveUp = giveUpLocked(*current, &writer);
        }
        if (gaveUp)
            sayGivenUp(*current, writeUnanswered());
    }
    endAttempt();
    // The disk queue's work (a finish above all) is waited for while it
    // answers; then the queue goes, or ends on its own thread once its work
    // has run.
    for (;;) {
        pruneAttempts();
        if (m_attempts.empty())
            break;
        const std::shared_ptr<Attempt> first = m_attempts.front();
        std::unique_lock guard(first->lock);
        first->changed.wait_for(guard, kWatchInterval);
    }
    letGoOfDiskQueue();
}

void MirrorWriter::pruneAttempts()
{
    // Those whose work has run, or that wait on a folder which does not
    // answer, are not waited for.
    std::erase_if(m_attempts, [](const std::shared_ptr<Attempt>& attempt) {
        std::lock_guard guard(attempt->lock);
        return attempt->steps == 0 || attempt->stuckLocked();
    });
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

bool MirrorWriter::folderStillHung(const QString& folder)
{
    std::lock_guard guard(hungLock());
    return hungFolders().contains(QDir::cleanPath(folder));
}

void MirrorWriter::onDisk(const std::shared_ptr<Attempt>& attempt, std::function<void()> work)
{
    if (!m_diskQueue)
        m_diskQueue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.writer.mirror-disk"));
    if (attempt) {
        std::lock_guard guard(attempt->lock);
        ++attempt->steps;
    }
    if (attempt && std::find(m_attempts.begin(), m_attempts.end(), attempt) == m_attempts.end())
        m_attempts.push_back(attempt);
    m_diskQueue->async([attempt, work = std::move(work)] {
        work();
        if (!attempt)
            return;
        {
            std::lock_guard guard(attempt->lock);
            --attempt->steps;
        }
        attempt->changed.notify_all();
    });
}

void MirrorWriter::letGoOfDiskQueue()
{
    std::shared_ptr<SerialQueue> queue = std::move(m_diskQueue);
    if (!queue)
        return;
    // The last work holds the queue: it ends on its own thread once what is
    // queued has run, whatever its folder does.
    SerialQueue* const held = queue.get();
    held->async([queue = std::move(queue)]() mutable { queue.reset(); });
}

std::unique_ptr<MovieWriter> MirrorWriter::releaseWriter()
{
    std::unique_ptr<MovieWriter> writer = std::move(m_writer.writer);
    m_writer = {};
    if (m_attempt) {
        std::lock_guard guard(m_attempt->lock);
        m_attempt->writing = nullptr;
    }
    return writer;
}

void MirrorWriter::discard(std::unique_ptr<MovieWriter> writer, const std::shared_ptr<Attempt>& attempt,
                           std::shared_ptr<void> folderHeld)
{
    if (!writer)
        return;
    // Cancelling waits for the writer's encoder thread, which may be stuck in
    // a write to the mirror's disk: that wait belongs to the disk queue, and
    // lasts at most the bound there (the writer's own thread goes on past
    // it). A cancelled fragmented movie keeps what it wrote.
    onDisk(attempt, [held = std::make_shared<std::unique_ptr<MovieWriter>>(std::move(writer)), attempt,
                     folderHeld = std::move(folderHeld)] {
        letGoOfWriter(std::move(*held), attempt, folderHeld);
    });
}

void MirrorWriter::endAttempt()
{
    const std::shared_ptr<Attempt> attempt = m_attempt;
    std::unique_ptr<MovieWriter> writer = releaseWriter();
    m_attempt.reset();
    m_stage = Stage::none;
    m_waiting.clear();
    m_waitingPictures = 0;
    m_waitingSound = 0;
    m_activePath.clear();
    m_cleanScratch = {};
    if (!attempt) {
        discard(std::move(writer), nullptr, {});
        return;
    }
    std::shared_ptr<void> folderHeld;
    bool givenUp = false;
    {
        std::lock_guard guard(attempt->lock);
        attempt->abandoned = true;
        attempt->ended = true;
        givenUp = attempt->givenUp;
        // A writer given up while a write waited holds its folder until it
        // is let go; a step still waiting holds it itself.
        if (givenUp && writer)
            folderHeld = std::move(attempt->folderHeld);
    }
    discard(std::move(writer), attempt, std::move(folderHeld));
    // Its queue may wait on the folder: the next take's mirror gets one of
    // its own.
    if (givenUp)
        letGoOfDiskQueue();
}

void MirrorWriter::prepare(const MirrorConfiguration& configuration, const QString& masterPath, std::uint64_t take)
{
    endAttempt();
    // This take's steps never queue behind an earlier take's work (its
    // finish, a step that may wait on its folder): that goes on, and ends,
    // on the queue it has.
    pruneAttempts();
    if (!m_attempts.empty())
        letGoOfDiskQueue();
    m_take = take;
    m_clean = configuration.clean;
    m_leftOutPictures = 0;
    if (!configuration.enabled || configuration.folder.isEmpty())
        return;
    const QString fileName = QFileInfo(masterPath).fileName();
    if (folderStillHung(configuration.folder)) {
        applog::error(category(),
                      QStringLiteral("The mirror on %1 still does not answer; %2 has no mirror (the master goes on)")
                          .arg(QDir::toNativeSeparators(configuration.folder), fileName),
                      true);
        report(Status::degraded);
        return;
    }
    auto attempt = std::make_shared<Attempt>();
    attempt->folder = configuration.folder;
    attempt->fileName = fileName;
    attempt->take = take;
    attempt->onStatus = m_onStatus;
    attempt->watch = m_watch;
    m_attempt = attempt;
    m_stage = Stage::prepared;
    // The master's folder is this queue's to look at; the mirror's is its
    // disk queue's.
    const QString masterFolder = QFileInfo(masterPath).absoluteDir().canonicalPath();
    onDisk(attempt, [attempt, masterFolder, fileName] {
        if (!beginStep(*attempt, QStringLiteral("a look at its folder")))
            return;
        const QFileInfo folder(attempt->folder);
        std::optional<QString> path;
        bool ownFolder = false;
        if (folder.exists()) {
            // A mirror folder that is the take's own folder would make the
            // mirror delete and overwrite the master file: no mirror then.
            ownFolder = !masterFolder.isEmpty() && folder.canonicalFilePath() == masterFolder;
            if (!ownFolder) {
                path = QDir(attempt->folder).filePath(fileName);
                QFile::remove(*path);
            }
        }
        if (!endStep(*attempt))
            return;
        {
            std::lock_guard guard(attempt->lock);
            attempt->prepared = true;
            attempt->path = path;
        }
        if (ownFolder) {
            applog::warn(category(), QStringLiteral("Mirror folder is the recording folder, no mirror for this take"),
                         true);
            attempt->report(Status::degraded);
        }
    });
    watchAttempt(attempt, m_watch);
}

void MirrorWriter::create(const TakeWriterConfiguration::Request& master)
{
    if (m_stage != Stage::prepared || !m_attempt)
        return;
    m_stage = Stage::opening;
    m_waitingSoundLimit = kOpeningSoundSeconds * double(master.tracks.size() + 1);
    onDisk(m_attempt, [attempt = m_attempt, master, injector = m_faultInjector] {
        std::optional<QString> path;
        {
            std::lock_guard guard(attempt->lock);
            path = attempt->path;
            if (!path)
                attempt->openEnded = true;
        }
        if (!path)
            return;
        TakeWriterConfiguration::Request request = master;
        request.path = *path;
        // Only the calls that touch the folder are its steps: the encoders'
        // set-up between them waits on the processor (a busy computer's,
        // paging their code in), never on the mirror's disk.
        bool wanted = true;
        auto made = TakeWriterConfiguration::makeWriter(request, [&](const std::function<void()>& call) {
            if (!beginStep(*attempt, QStringLiteral("opening its movie")))
                return wanted = false;
            call();
            return wanted = endStep(*attempt);
        });
        if (made && (*made).writer->status() != MovieWriter::Status::writing)
            made = makeError(QString::fromLatin1(kErrorDomain), -1, QStringLiteral("The mirror writer did not start."));
        if (made && injector)
            (*made).writer->setFaultInjector(injector);
        if (!wanted) {
            if (made)
                (void)TakeFinishing::releaseWithin(std::move((*made).writer), TakeFinishing::kBound, {});
            return;
        }
        if (!made) {
            {
                std::lock_guard guard(attempt->lock);
                attempt->openEnded = true;
            }
            applog::error(category(),
                          QStringLiteral("Mirror writer init failed (master unaffected): ") + made.error().message, true);
            attempt->report(Status::degraded);
            return;
        }
        {
            std::lock_guard guard(attempt->lock);
            attempt->opened = std::move(*made);
            attempt->openEnded = true;
        }
        applog::info(category(), QStringLiteral("Mirror writer ready \u2192 ") + *path);
        attempt->report(Status::writing, *path);
    });
}

bool MirrorWriter::takeOpened()
{
    if (!m_attempt)
        return false;
    Attempt& attempt = *m_attempt;
    if (attempt.givenUp) {
        // Said and reported by the watch.
        endAttempt();
        return false;
    }
    if (m_stage == Stage::writing)
        return true;
    if (m_stage != Stage::opening)
        return false;
    TakeWriterConfiguration::Writer opened;
    bool ended = false;
    {
        std::lock_guard guard(attempt.lock);
        ended = attempt.openEnded;
        if (attempt.opened.writer) {
            opened = std::move(attempt.opened);
            attempt.opened = {};
            attempt.writing = opened.writer.get();
        }
    }
    if (!opened.writer) {
        if (!ended)
            return true;  // still being opened: what comes waits
        // No mirror for this take (its folder is missing, or it failed to
        // start and said so).
        endAttempt();
        return false;
    }
    m_writer = std::move(opened);
    m_stage = Stage::writing;
    m_activePath = m_writer.writer->path();
    drainWaiting();
    return m_stage == Stage::writing;
}

void MirrorWriter::drainWaiting()
{
    // In the order they came; a picture waits until the encoder has room.
    while (!m_waiting.empty() && m_stage == Stage::writing) {
        Waiting& front = m_waiting.front();
        if (front.sound) {
            feedSound(m_writer, front.track, *front.sound);
            m_waitingSound = std::max(0.0, m_waitingSound - soundLength(*front.sound));
            m_waiting.pop_front();
            continue;
        }
        MovieWriter& writer = *m_writer.writer;
        if (writer.status() == MovieWriter::Status::writing && !writer.isReadyForMoreMediaData(m_writer.videoInput))
            return;
        const Waiting picture = std::move(front);
        m_waiting.pop_front();
        --m_waitingPictures;
        appendVideoNow(picture.picture, picture.time);
    }
}

const VideoFrame* MirrorWriter::cleanCopy(const VideoFrame& picture)
{
    if (!m_clean || picture.isNull() || (m_stage != Stage::writing && m_stage != Stage::opening))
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
    if (picture.isNull() || !takeOpened())
        return;
    // Behind what waits for the mirror's encoder (or its open), in turn.
    const bool waits = m_stage != Stage::writing || !m_waiting.empty();
    if (waits && m_waitingPictures >= kOpeningPictures) {
        leaveOut(outputTime, m_stage == Stage::writing ? QStringLiteral("its encoder falls behind")
                                                       : QStringLiteral("its movie is still being opened"));
        return;
    }
    if (!waits) {
        if (m_writer.videoInput < 0)
            return;
        // Room is asked for before the copy: one it has no room for is
        // never copied.
        MovieWriter& writer = *m_writer.writer;
        if (writer.status() == MovieWriter::Status::writing
            && !writer.isReadyForMoreMediaData(m_writer.videoInput)) {
            leaveOut(outputTime, QStringLiteral("its encoder falls behind"));
            return;
        }
    }
    // The mirror's own buffer: its encoder may read it after the master's
    // picture (or the clean scratch) has been reused.
    VideoFrame copy = m_pool.take(VideoFrame::PixelFormat::bgra, picture.width(), picture.height());
    if (copy.isNull()) {
        leaveOut(outputTime, QStringLiteral("no memory was had for its copy"));
        return;
    }
    ProgrammeVideoPath::copyPixels(picture, copy, {});
    copy.setPresentationTime(outputTime);
    if (!waits) {
        appendVideoNow(copy, outputTime);
        return;
    }
    Waiting waiting;
    waiting.picture = std::move(copy);
    waiting.time = outputTime;
    m_waiting.push_back(std::move(waiting));
    ++m_waitingPictures;
}

void MirrorWriter::appendVideoNow(const VideoFrame& copy, MediaTime outputTime)
{
    const Expected<bool> fed = feedPicture(m_writer, copy, outputTime);
    if (!fed) {
        sayAppendFailed(fed.error());
        drop(true);
        return;
    }
    if (!*fed && m_writer.writer->status() == MovieWriter::Status::writing)
        leaveOut(outputTime, QStringLiteral("its encoder falls behind"));
}

void MirrorWriter::leaveOut(MediaTime outputTime, const QString& why)
{
    // Said at the first, counted after: the finish says how many.
    if (m_leftOutPictures++ > 0)
        return;
    const QString name = m_attempt ? m_attempt->fileName : QFileInfo(m_activePath).fileName();
    applog::warn(category(),
                 QStringLiteral("Mirror %1 left out a picture at %2 s: %3, and what it cannot take at once is not in "
                                "the mirror (master unaffected)")
                     .arg(name, QString::number(outputTime.seconds(), 'f', 2), why),
                 true);
}

void MirrorWriter::appendAudio(int trackIndex, const AudioBuffer& buffer)
{
    if (trackIndex < 0 || !takeOpened())
        return;
    if (m_stage == Stage::writing && m_waiting.empty()) {
        feedSound(m_writer, trackIndex, buffer);
        return;
    }
    appendSoundWaiting(trackIndex, buffer);
}

void MirrorWriter::appendLTC(const AudioBuffer& buffer)
{
    if (!takeOpened())
        return;
    if (m_stage == Stage::writing && m_waiting.empty()) {
        feedSound(m_writer, -1, buffer);
        return;
    }
    appendSoundWaiting(-1, buffer);
}

void MirrorWriter::appendSoundWaiting(int track, const AudioBuffer& buffer)
{
    const double length = soundLength(buffer);
    if (m_waitingSound + length > m_waitingSoundLimit)
        return;
    m_waitingSound += length;
    Waiting waiting;
    waiting.sound = buffer;
    waiting.track = track;
    m_waiting.push_back(std::move(waiting));
}

void MirrorWriter::finish()
{
    m_cleanScratch = {};
    if (!m_attempt)
        return;
    if (m_attempt->givenUp || m_stage == Stage::opening)
        (void)takeOpened();
    if (!m_attempt)
        return;
    if (m_stage != Stage::writing && m_stage != Stage::opening) {
        // Nothing was opened: no file to finish.
        endAttempt();
        return;
    }
    auto finishing = std::make_shared<Finishing>();
    finishing->attempt = m_attempt;
    {
        std::lock_guard guard(m_attempt->lock);
        m_attempt->finishWaiting = std::exchange(m_waiting, {});
    }
    if (m_stage == Stage::writing) {
        finishing->writer.videoInput = m_writer.videoInput;
        finishing->writer.trackInputs = m_writer.trackInputs;
        finishing->writer.ltcInput = m_writer.ltcInput;
        std::unique_ptr<MovieWriter> writer = releaseWriter();
        if (writer->status() != MovieWriter::Status::writing) {
            // Its fault was said where it showed.
            discard(std::move(writer), m_attempt, {});
            endAttempt();
            report(Status::degraded);
            return;
        }
        finishing->writer.writer = std::move(writer);
    }
    finishing->leftOut = m_leftOutPictures;
    // From here the finish is the disk queue's: the attempt is no longer
    // the writer queue's to let go.
    {
        std::lock_guard guard(m_attempt->lock);
        m_attempt->ended = true;
    }
    m_attempt.reset();
    m_stage = Stage::none;
    m_waitingPictures = 0;
    m_waitingSound = 0;
    m_activePath.clear();
    onDisk(finishing->attempt, [finishing] { finishOnDisk(*finishing); });
}

void MirrorWriter::finishOnDisk(Finishing& finishing)
{
    Attempt& attempt = *finishing.attempt;
    TakeWriterConfiguration::Writer mirror = std::move(finishing.writer);
    bool wanted = false;
    {
        std::lock_guard guard(attempt.lock);
        // Opened after the take's end: what waited for it goes in first.
        if (!mirror.writer) {
            mirror = std::move(attempt.opened);
            attempt.opened = {};
        }
        wanted = !attempt.givenUp && !attempt.abandoned;
        finishing.waiting = std::exchange(attempt.finishWaiting, {});
    }
    if (!mirror.writer)
        return;  // never opened, which the open said
    if (!wanted) {
        (void)TakeFinishing::releaseWithin(std::move(mirror.writer), TakeFinishing::kBound, {});
        return;
    }
    // The watch sees the finish's writes as it sees those of the take, from
    // what waited for the open to the movie's end: one unanswered for
    // kStoppedAnswering gives the mirror up there and then, its folder
    // counting as hung until it answers. Until the movie's end is written
    // the writer is this queue's, and the watch gives it up too; then it is
    // the finish's own thread's (see below).
    {
        std::lock_guard guard(attempt.lock);
        attempt.writing = mirror.writer.get();
    }
    const auto unwatched = [&attempt] {
        std::lock_guard guard(attempt.lock);
        attempt.writing = nullptr;
        attempt.ending = {};
    };
    // The finish joins the finishing takes' budget before what waited for
    // the mirror's encoder goes into its writer: counted in one or the
    // other at every moment. Every way the writer goes from here takes it
    // over.
    const auto bytesOf = [](const Waiting& each) {
        return std::size_t(std::max<std::int64_t>(each.picture.byteCount(), 0))
               + (each.sound ? each.sound->samples().size() * sizeof(float) : 0);
    };
    std::size_t waitingBytes = 0;
    for (const Waiting& each : finishing.waiting)
        waitingBytes += bytesOf(each);
    TakeFinishing::Admission admission = TakeFinishing::admit(*mirror.writer, waitingBytes);
    int leftOut = finishing.leftOut;
    // Each leaves the count as it is let go, once in the writer (which
    // counts it then) or left out.
    for (Waiting& each : finishing.waiting) {
        if (attempt.givenUp)
            break;
        const std::size_t bytes = bytesOf(each);
        const auto leaves = [&] {
            each = {};
            waitingBytes -= std::min(waitingBytes, bytes);
            admission.keeps(waitingBytes);
        };
        if (each.sound) {
            feedSound(mirror, each.track, *each.sound);
            leaves();
            continue;
        }
        waitForRoom(mirror, attempt.givenUp);
        if (attempt.givenUp)
            break;
        if (const Expected<bool> fed = feedPicture(mirror, each.picture, each.time); !fed) {
            sayAppendFailed(fed.error());
            break;
        } else if (!*fed) {
            ++leftOut;
        }
        leaves();
    }
    finishing.waiting.clear();
    admission.keeps(0);
    const QString path = mirror.writer->path();
    if (!attempt.givenUp && mirror.writer->status() != MovieWriter::Status::writing) {
        unwatched();
        (void)TakeFinishing::releaseWithin(std::move(mirror.writer), TakeFinishing::kBound, {}, std::move(admission));
        attempt.report(Status::degraded);
        return;
    }
    // Given up by the watch (which said so), or by the drain: let go, its
    // file keeping what it took.
    if (attempt.givenUp || !drainsIntoItsFile(attempt, *mirror.writer)) {
        std::shared_ptr<void> folderHeld;
        {
            std::lock_guard guard(attempt.lock);
            folderHeld = std::move(attempt.folderHeld);
            attempt.writing = nullptr;
        }
        letGoOfWriter(std::move(mirror.writer), finishing.attempt, std::move(folderHeld), std::move(admission));
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // The finish runs on a thread that owns the writer: the watch sees its
    // writes (the movie's end above all) through their measure alone, and
    // gives the mirror up without it, the finish going on by itself.
    {
        std::lock_guard guard(attempt.lock);
        attempt.writing = nullptr;
        attempt.ending = mirror.writer->fileWriteWatch();
    }
    // What a finish given up by the watch came to, said once it came: the
    // folder answered again.
    const auto answeredAfterGivenUp = [given = finishing.attempt,
                                       name = QFileInfo(path).fileName()](const TakeFinishing::Outcome& outcome) {
        std::shared_ptr<void> held;
        std::chrono::nanoseconds late{0};
        {
            std::lock_guard guard(given->lock);
            given->ending = {};
            if (!given->givenUp)
                return false;
            held = std::move(given->folderHeld);
            late = given->now() - given->givenUpAt;
        }
        const bool whole = outcome.status == MovieWriter::Status::completed && outcome.check.onDisk();
        sayAnsweredAgain(*given, late,
                         whole ? QStringLiteral("its file %1 was finished whole").arg(name)
                               : QStringLiteral("its file %1 keeps what it took before").arg(name));
        return true;
    };
    // finishWriting lets the queued media through, finishes every input and
    // syncs the file: the mirror disk's time, never the master's. Finished
    // on a thread of its own: a mirror folder that takes no writes holds
    // that thread, the disk queue at most the bound.
    const std::optional<TakeFinishing::Outcome> finished = TakeFinishing::finishWithin(
        std::move(mirror.writer), {}, TakeFinishing::kBound,
        [path, answeredAfterGivenUp](const TakeFinishing::Outcome& late) {
            if (answeredAfterGivenUp(late))
                return;
            if (late.status == MovieWriter::Status::completed && late.check.onDisk())
                applog::warn(category(),
                             QStringLiteral("Mirror %1 was finished late, once its folder took writes again")
                                 .arg(QFileInfo(path).fileName()),
                             true);
            else
                applog::error(category(),
                              QStringLiteral("Mirror %1 could not be finished: %2")
                                  .arg(QFileInfo(path).fileName(),
                                       late.error ? late.error->message : QStringLiteral("not on the disk")),
                              true);
        },
        std::move(admission));
    bool givenUp = false;
    {
        std::lock_guard guard(attempt.lock);
        givenUp = attempt.givenUp;
        // Past the bound the finish's own thread says what it comes to.
        attempt.ending = {};
    }
    // Given up by the watch, which said so.
    if (givenUp) {
        if (finished)
            (void)answeredAfterGivenUp(*finished);
        return;
    }
    if (!finished) {
        applog::error(category(),
                      QStringLiteral("Mirror not finished: the mirror folder %1 took no writes for %2 s; the "
                                     "picture %3 held in memory is lost unless the folder takes writes again "
                                     "(master unaffected)")
                          .arg(folder, QString::number(TakeFinishing::kBound.count()), QFileInfo(path).fileName()),
                      true);
        attempt.report(Status::degraded);
        return;
    }
    const bool completed = finished->status == MovieWriter::Status::completed;
    if (completed && leftOut > 0) {
        applog::warn(category(),
                     QStringLiteral("Mirror finalized (2nd disk) without %1 pictures its encoder could not take in "
                                    "time (master unaffected)")
                         .arg(leftOut),
                     true);
    } else if (completed) {
        applog::info(category(), QStringLiteral("Mirror finalized (2nd disk)"));
    } else {
        applog::info(category(), QStringLiteral("Mirror finalize failed (master unaffected)"));
        if (finished->error)
            applog::info(category(), QStringLiteral("Mirror writer error: ") + finished->error->message);
    }
    attempt.report(completed ? Status::off : Status::degraded);
}

void MirrorWriter::drop(bool degraded)
{
    endAttempt();
    report(degraded ? Status::degraded : Status::off);
}

std::optional<qint64> MirrorWriter::freeBytes(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return std::nullopt;
    return AppPaths::freeSpaceForImportantUsage(folder);
}

}  // namespace corvallet
