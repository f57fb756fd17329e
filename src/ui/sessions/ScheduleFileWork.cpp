/*
 * Runs the schedule's file work on one shared queue and posts each result back through a
 * MainHandBack way, so a slow disk does not stall the caller. The project check answers at once
 * from remembered results and signals when one changes; import and export report once through
 * their done callback, as long as the way back still stands.
 */
#include "ui/sessions/ScheduleFileWork.h"

#include "foundation/AtomicFile.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "ui/sessions/ScheduleRules.h"

#include <QFileInfo>

namespace corvallet {

SerialQueue& scheduleFileQueue()
{
    // Lives for the process: a read hung on a share never holds a close.
    static SerialQueue* queue = new SerialQueue(QStringLiteral("corvallet.schedule.files"));
    return *queue;
}

ScheduleProjectCheck::ScheduleProjectCheck(QObject* parent) : QObject(parent) {}

// Returns the last known answer, and false for a path not yet answered. An answer 2 s old or older
// is still returned while a new one is fetched, one question per path at a time. The maps have no
// lock, so call this on the main thread, where answers arrive.
bool ScheduleProjectCheck::isMissing(const QString& path)
{
    if (path.isEmpty())
        return false;
    const auto now = std::chrono::steady_clock::now();
    const auto found = m_answers.constFind(path);
    const bool fresh = found != m_answers.cend() && now - found->at < std::chrono::seconds(2);
    if (!fresh && !m_asking.contains(path)) {
        m_asking.insert(path);
        // The way back ends with this object (its member): an answer runs
        // only while it lives, so it may reach it directly.
        scheduleFileQueue().async([self = this, handBack = m_handBack.way(), path] {
            const bool exists = QFileInfo::exists(path);
            handBack.post([self, path, exists] {
                self->m_asking.remove(path);
                const auto before = self->m_answers.constFind(path);
                // A first answer is news only if the file is missing, since unknown was already
                // reported as not missing. Worked out before the insert, which may invalidate the
                // iterator.
                const bool changed = before == self->m_answers.cend() ? !exists : before->exists != exists;
                // Stored before the signal, so a slot that calls isMissing again gets the new
                // answer and asks nothing.
                self->m_answers.insert(path, {exists, std::chrono::steady_clock::now()});
                if (changed)
                    emit self->answersChanged();
            });
        });
    }
    return found != m_answers.cend() && !found->exists;
}

void importScheduleFile(const QString& path, const QStringList& presetNames, UserDefaults& defaults,
                        MainHandBack::Way back, std::function<void(const ScheduleImportOutcome&)> done)
{
    // Only the pointer goes to the queue, so `defaults` must outlive the import.
    UserDefaults* store = &defaults;
    scheduleFileQueue().async([path, presetNames, store, back, done = std::move(done)]() mutable {
        ScheduleImportOutcome outcome;
        const Expected<QByteArray> bytes = readRegularFile(path, RegularFileKind::csv);
        if (!bytes) {
            outcome.failure = bytes.error().message;
        } else {
            outcome.import = importScheduleCSV(scheduleCSVText(*bytes), *store);
            outcome.summary = scheduleImportSummary(*outcome.import, presetNames,
                                                    [](const QString& p) { return QFileInfo::exists(p); });
        }
        back.post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
    });
}

void exportScheduleFile(const QString& path, const QString& text, MainHandBack::Way back,
                        std::function<void(const std::optional<QString>& failure)> done)
{
    // Path and text are captured by value, so the caller may change its own at once. No failure
    // means the file was written.
    scheduleFileQueue().async([path, text, back, done = std::move(done)]() mutable {
        const Expected<void> written = writeFileAtomically(path, text.toUtf8());
        const std::optional<QString> failure = written ? std::nullopt : std::optional<QString>(written.error().message);
        back.post([done = std::move(done), failure] { done(failure); });
    });
}

}  // namespace corvallet
