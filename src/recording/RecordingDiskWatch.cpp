/*
 * Each round asks for the folders, runs the check on the serial queue and posts the report back to
 * the main thread. A generation number ties the two ends together: a report is kept only if the
 * number it left with is still current. Stopping, or asking about different folders, raises that
 * number.
 */
#include "recording/RecordingDiskWatch.h"

#include "foundation/MainThread.h"
#include "foundation/SerialQueue.h"

#include <QPointer>

namespace corvallet {

RecordingDiskWatch::RecordingDiskWatch(Scheduler& mainScheduler, FolderSource folders, Check check, QObject* parent)
    : QObject(parent),
      m_scheduler(mainScheduler),
      m_folders(std::move(folders)),
      m_check(check ? std::move(check) : Check([](const RecordingDiskCheck::Folders& f) { return RecordingDiskCheck::run(f); })),
      m_queue(std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.disk-check")))
{
}

RecordingDiskWatch::~RecordingDiskWatch()
{
    m_next.cancel();
}

void RecordingDiskWatch::setCheck(Check check)
{
    if (check)
        m_check = std::move(check);
}

void RecordingDiskWatch::start()
{
    if (m_running)
        return;
    m_running = true;
    checkNow();
    scheduleNext();
}

void RecordingDiskWatch::stop()
{
    m_running = false;
    m_next.cancel();
    // Cancelling the timer does not reach a round already on the queue; the raised number drops
    // its report.
    ++m_generation;
}

void RecordingDiskWatch::scheduleNext()
{
    m_next.cancel();
    m_next = m_scheduler.schedule(kInterval, [self = QPointer<RecordingDiskWatch>(this)] {
        if (!self || !self->m_running)
            return;
        self->checkNow();
        self->scheduleNext();
    });
}

void RecordingDiskWatch::checkNow()
{
    // After a change of folders the previous report stays readable until the new round comes back.
    const RecordingDiskCheck::Folders folders = m_folders ? m_folders() : RecordingDiskCheck::Folders{};
    // A report about other folders must not stand for the new ones.
    if (m_lastFolders && *m_lastFolders != folders)
        ++m_generation;
    m_lastFolders = folders;
    const quint64 generation = m_generation;
    std::shared_ptr<SerialQueue> queue = m_queue;
    queue->async([queue, check = m_check, folders, generation, self = QPointer<RecordingDiskWatch>(this)] {
        const RecordingDiskCheck::Report report = check(folders);
        runOnMain([self, generation, report] {
            if (!self || generation != self->m_generation)
                return;
            // The first report differs from the empty m_report, so it is announced even when it
            // holds only defaults.
            if (self->m_report == report)
                return;
            self->m_report = report;
            emit self->reportChanged();
        });
    });
}

}  // namespace corvallet
