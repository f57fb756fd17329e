#include "ui/sessions/PreflightDiskProbe.h"

#include "foundation/AppPaths.h"
#include "foundation/Clock.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "timecode/TimeshiftBudget.h"

#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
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
// by the probe's way back (which ends with it).
template <typename Result>
void readOn(const std::function<void(std::function<void()>)>& post, MainHandBack::Way back,
            std::function<Result()> work, std::function<void(Result)> done)
{
    post([back, work = std::move(work), done = std::move(done)]() mutable {
        Result result = work();
        back.post([result = std::move(result), done = std::move(done)]() mutable { done(std::move(result)); });
    });
}

// The capture-driver scan, one per process, main thread: every probe's
// request joins the scan under way (a device call that hangs holds one
// thread, however often the check is opened meanwhile), and its answer goes
// to every probe waiting for it; a request made while it runs is noted, and
// one more scan follows for the probes that asked meanwhile. Each scan runs on
// a thread of its own that ends with it. Waiting probes already closed are let
// go at each request, so the list holds at most the probes alive.
class DriverScan {
public:
    using Done = std::function<void(CaptureDriverCheck::Status, bool more)>;

    static DriverScan& instance()
    {
        // Never destroyed: a scan that hangs at exit is not waited for.
        static DriverScan* const scan = new DriverScan;
        return *scan;
    }

    void join(const std::weak_ptr<bool>& alive, std::function<CaptureDriverCheck::Status()> scan, Done done)
    {
        m_current.removeIf(&DriverScan::closed);
        m_next.removeIf(&DriverScan::closed);
        Waiter waiter{alive, std::move(done)};
        if (!m_running) {
            put(m_current, std::move(waiter));
            start(std::move(scan));
            return;
        }
        // Answered by the scan under way, then by one more after it.
        put(m_current, waiter);
        put(m_next, std::move(waiter));
        m_nextScan = std::move(scan);
    }

private:
    struct Waiter {
        std::weak_ptr<bool> alive;
        Done done;
    };

    static bool closed(const Waiter& waiter)
    {
        const auto live = waiter.alive.lock();
        return !live || !*live;
    }

    static bool sameProbe(const Waiter& a, const Waiter& b)
    {
        return !a.alive.owner_before(b.alive) && !b.alive.owner_before(a.alive);
    }

    // One entry per probe: a later request replaces its earlier one.
    static void put(QList<Waiter>& list, Waiter waiter)
    {
        for (Waiter& each : list) {
            if (sameProbe(each, waiter)) {
                each = std::move(waiter);
                return;
            }
        }
        list.append(std::move(waiter));
    }

    void start(std::function<CaptureDriverCheck::Status()> scan)
    {
        m_running = true;
        static const QString threadLabel = QStringLiteral("corvallet.preflight.drivers");
        FolderQueues::runAlone(threadLabel, [scan = std::move(scan)] {
            CaptureDriverCheck::Status status = scan();
            runOnMain([status = std::move(status)]() mutable { instance().ended(std::move(status)); });
        });
    }

    void ended(CaptureDriverCheck::Status status)
    {
        m_running = false;
        QList<Waiter> answered = std::exchange(m_current, {});
        // No more scan for probes closed meanwhile.
        m_next.removeIf(&DriverScan::closed);
        if (!m_next.isEmpty()) {
            m_current = std::exchange(m_next, {});
            start(std::exchange(m_nextScan, {}));
        }
        m_nextScan = {};
        for (Waiter& waiter : answered) {
            // Checked at each answer: an earlier answer may have closed it.
            if (closed(waiter))
                continue;
            const bool more = std::any_of(m_current.cbegin(), m_current.cend(),
                                          [&](const Waiter& each) { return sameProbe(each, waiter); });
            waiter.done(status, more);
        }
    }

    bool m_running = false;
    QList<Waiter> m_current;
    QList<Waiter> m_next;
    std::function<CaptureDriverCheck::Status()> m_nextScan;
};

}  // namespace

PreflightDiskProbe::PreflightDiskProbe(Reader reader, QObject* parent, const Clock* clock)
    : PreflightDiskProbe(Readers{std::move(reader), {}, {}, {}}, parent, clock)
{
}

PreflightDiskProbe::PreflightDiskProbe(Readers readers, QObject* parent, const Clock* clock)
    : QObject(parent), m_readers(std::move(readers)), m_clock(clock ? *clock : mainThreadScheduler().clock())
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
    // Joins the process's scan: one under way notes one more.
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
    readOn<Reading>(post, m_handBack.way(), [reader = m_readers.folder, folder] { return reader(folder); },
                    [this, folder](Reading reading) {
                        m_folderReads.remove(folder);
                        // The answer of a folder chosen before: not the current folder's.
                        if (folder != m_folder)
                            return;
                        reading.folder = folder;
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
    readOn<std::optional<std::int64_t>>(post, m_handBack.way(), m_readers.timeshift, [this](std::optional<std::int64_t> free) {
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
    if (!m_driversLane.inFlight)
        m_driversLane.startedAt = m_clock.now();
    m_driversLane.inFlight = true;
    DriverScan::instance().join(m_alive, m_readers.drivers,
                                [this](CaptureDriverCheck::Status drivers, bool more) {
                                    const bool changed = !m_drivers || !(*m_drivers == drivers);
                                    m_drivers = std::move(drivers);
                                    if (more) {
                                        // One more scan to come for this probe: still reading.
                                        m_driversLane.startedAt = m_clock.now();
                                        if (changed)
                                            emit readingChanged();
                                    } else if (ended(m_driversLane, changed)) {
                                        emit readingChanged();
                                    }
                                });
}

}  // namespace corvallet
