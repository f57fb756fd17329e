#include "ui/sessions/PreflightDiskProbe.h"

#include "foundation/AppPaths.h"
#include "foundation/Clock.h"
#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"
#include "timecode/TimeshiftBudget.h"

#include <QFileInfo>

#include <unistd.h>

#include <utility>

namespace corvallet {

PreflightDiskProbe::PreflightDiskProbe(Reader reader, QObject* parent, const Clock* clock)
    : QObject(parent), m_reader(reader ? std::move(reader) : Reader(&PreflightDiskProbe::readFileSystem)),
      m_clock(clock ? *clock : mainThreadScheduler().clock()),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("corvallet.preflight.disk")))
{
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
    reading.temporaryCapacity = timeshiftFreeBytes();
    CaptureDriverCheck::Probe drivers = CaptureDriverCheck::systemProbe(nullptr);
    drivers.audioDevices = nullptr;
    reading.captureDrivers = CaptureDriverCheck::makeStatus(drivers);
    return reading;
}

void PreflightDiskProbe::request(const QString& folder)
{
    if (m_inFlight) {
        m_pending = folder;
        return;
    }
    start(folder);
}

bool PreflightDiskProbe::isOverdue(std::chrono::nanoseconds period) const
{
    const bool overdue = m_inFlight && m_clock.now() - m_startedAt > period;
    m_overdueSeen = m_overdueSeen || overdue;
    return overdue;
}

void PreflightDiskProbe::start(const QString& folder)
{
    m_inFlight = true;
    m_startedAt = m_clock.now();
    std::weak_ptr<bool> alive = m_alive;
    Reader reader = m_reader;
    m_queue->async([this, alive, reader, folder, queue = m_queue]() mutable {
        const Reading reading = reader(folder);
        queue.reset();
        runOnMain([this, alive, reading] {
            if (const auto live = alive.lock(); live && *live)
                finished(reading);
        });
    });
}

void PreflightDiskProbe::finished(const Reading& reading)
{
    m_inFlight = false;
    const bool changed = !m_last || !(*m_last == reading);
    m_last = reading;
    // A reading equal to the last one is news too once it was out of date.
    if (changed || std::exchange(m_overdueSeen, false))
        emit readingChanged();
    if (m_pending)
        start(*std::exchange(m_pending, std::nullopt));
}

}  // namespace corvallet
