#include "ui/sessions/PreflightDiskProbe.h"

#include "foundation/AppPaths.h"
#include "foundation/Clock.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "timecode/TimeshiftBudget.h"

#include <QFileInfo>

#include <unistd.h>

#include <utility>

namespace corvallet {

namespace {

CaptureDriverCheck::Status readDrivers()
{
    CaptureDriverCheck::Probe drivers = CaptureDriverCheck::systemProbe(nullptr);
    drivers.audioDevices = nullptr;
    return CaptureDriverCheck::makeStatus(drivers);
}

// `work` on `post`'s queue, its result handed to `done` on the main thread
// while the probe lives.
template <typename Result>
void readOn(const std::function<void(std::function<void()>)>& post, std::weak_ptr<bool> alive,
            std::function<Result()> work, std::function<void(Result)> done)
{
    post([alive = std::move(alive), work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        runOnMain([alive, result = std::move(result), done = std::move(done)]() mutable {
            if (const auto live = alive.lock(); live && *live)
                done(std::move(result));
        });
    });
}

}  // namespace

PreflightDiskProbe::PreflightDiskProbe(Reader reader, QObject* parent, const Clock* clock)
    : PreflightDiskProbe(Readers{std::move(reader), {}, {}, {}}, parent, clock)
{
}

PreflightDiskProbe::PreflightDiskProbe(Readers readers, QObject* parent, const Clock* clock)
    : QObject(parent), m_readers(std::move(readers)), m_clock(clock ? *clock : mainThreadScheduler().clock()),
      m_driversQueue(std::make_shared<SerialQueue>(QStringLiteral("corvallet.preflight.drivers")))
{
    if (!m_readers.folder)
        m_readers.folder = &PreflightDiskProbe::readFileSystem;
    if (!m_readers.timeshift)
        m_readers.timeshift = &timeshiftFreeBytes;
    // Its first choice, named by text alone: the look at which folder it
    // uses is a read of that folder, on its queue.
    if (m_readers.timeshiftFolder.isEmpty())
        m_readers.timeshiftFolder = AppPaths::temporary();
    if (!m_readers.drivers)
        m_readers.drivers = &readDrivers;
}

PreflightDiskProbe::~PreflightDiskProbe()
{
    *m_alive = false;
}

PreflightDiskProbe::Reading PreflightDiskProbe::readFileSystem(const QString& folder)
{
    Reading reading;
    reading.folder = folder;
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.exists() || !info.isDir())
        reading.folderState = 2;
    else if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        reading.folderState = 1;
    if (reading.folderState != 2)
        reading.freeBytes = std::max<qint64>(0, AppPaths::freeSpaceForImportantUsage(folder).value_or(0));
    return reading;
}

std::optional<PreflightDiskProbe::Reading> PreflightDiskProbe::lastReading() const
{
    if (!m_last)
        return std::nullopt;
    Reading reading = *m_last;
    reading.temporaryCapacity = m_timeshift.value_or(std::nullopt);
    reading.captureDrivers = m_drivers.value_or(CaptureDriverCheck::Status{});
    return reading;
}

void PreflightDiskProbe::request(const QString& folder)
{
    if (folder != m_folder) {
        // Another folder: read at once on its own queue, whatever the last
        // one's read is doing (one that hangs holds only its own queue, and
        // its answer is not this folder's).
        m_folder = folder;
        m_folderLane = {};
        if (m_folderReads.contains(folder)) {
            m_folderLane.inFlight = true;
            m_folderLane.again = true;
            m_folderLane.startedAt = m_folderReads.value(folder);
        } else {
            startFolder(folder);
        }
    } else if (m_folderLane.inFlight) {
        m_folderLane.again = true;
    } else {
        startFolder(folder);
    }
    if (m_timeshiftLane.inFlight)
        m_timeshiftLane.again = true;
    else
        startTimeshift();
    if (m_driversLane.inFlight)
        m_driversLane.again = true;
    else
        startDrivers();
}

bool PreflightDiskProbe::overdue(const Lane& lane, std::chrono::nanoseconds period) const
{
    const bool late = lane.inFlight && m_clock.now() - lane.startedAt > period;
    lane.overdueSeen = lane.overdueSeen || late;
    return late;
}

bool PreflightDiskProbe::ended(Lane& lane, bool changed)
{
    lane.inFlight = false;
    // A reading equal to the last one is news too once it was out of date.
    return std::exchange(lane.overdueSeen, false) || changed;
}

void PreflightDiskProbe::startFolder(const QString& folder)
{
    m_folderLane.inFlight = true;
    m_folderLane.again = false;
    m_folderLane.startedAt = m_clock.now();
    m_folderReads.insert(folder, m_folderLane.startedAt);
    const std::function<void(std::function<void()>)> post = [folder](std::function<void()> work) {
        FolderQueues::run(folder, std::move(work));
    };
    readOn<Reading>(post, m_alive, [reader = m_readers.folder, folder] { return reader(folder); },
                    [this, folder](Reading reading) {
                        m_folderReads.remove(folder);
                        // The answer of a folder chosen before: not the current folder's.
                        if (folder != m_folder)
                            return;
                        // The folder's own figures: the others come from their own reads.
                        reading.folder = folder;
                        reading.temporaryCapacity.reset();
                        reading.captureDrivers = {};
                        const bool changed = !m_last || !(*m_last == reading);
                        m_last = std::move(reading);
                        if (ended(m_folderLane, changed))
                            emit readingChanged();
                        if (m_folderLane.again)
                            startFolder(m_folder);
                    });
}

void PreflightDiskProbe::startTimeshift()
{
    m_timeshiftLane.inFlight = true;
    m_timeshiftLane.again = false;
    m_timeshiftLane.startedAt = m_clock.now();
    const std::function<void(std::function<void()>)> post = [folder = m_readers.timeshiftFolder](
                                                                 std::function<void()> work) {
        FolderQueues::run(folder, std::move(work));
    };
    readOn<std::optional<std::int64_t>>(post, m_alive, m_readers.timeshift, [this](std::optional<std::int64_t> free) {
        const bool changed = m_timeshift != free;
        m_timeshift = free;
        if (ended(m_timeshiftLane, changed))
            emit readingChanged();
        if (m_timeshiftLane.again)
            startTimeshift();
    });
}

void PreflightDiskProbe::startDrivers()
{
    m_driversLane.inFlight = true;
    m_driversLane.again = false;
    m_driversLane.startedAt = m_clock.now();
    const std::function<void(std::function<void()>)> post = [queue = m_driversQueue](std::function<void()> work) {
        // The scan holds its queue: a probe closed while it hangs does not wait for it.
        queue->async([queue, work = std::move(work)]() mutable {
            work();
            queue.reset();
        });
    };
    readOn<CaptureDriverCheck::Status>(post, m_alive, m_readers.drivers, [this](CaptureDriverCheck::Status drivers) {
        const bool changed = !m_drivers || !(*m_drivers == drivers);
        m_drivers = std::move(drivers);
        if (ended(m_driversLane, changed))
            emit readingChanged();
        if (m_driversLane.again)
            startDrivers();
    });
}

}  // namespace corvallet
