#pragma once

#include "foundation/Clock.h"
#include "recording/RecordingDiskCheck.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class SerialQueue;

// Runs the recording disk check while a settings view is on screen: once at
// start() and then every 5 seconds, on a queue of its own
// ("com.corvallet.disk-check"), so a slow or hanging disk never holds the main
// thread. The folders are asked on the main thread at each round; the report
// comes back to the main thread in order. A round still out when the folders
// change or the watch stops is not published.
class RecordingDiskWatch : public QObject {
    Q_OBJECT

public:
    using Check = std::function<RecordingDiskCheck::Report(const RecordingDiskCheck::Folders&)>;
    using FolderSource = std::function<RecordingDiskCheck::Folders()>;

    static constexpr std::chrono::seconds kInterval{5};

    // `mainScheduler` times the rounds and must run its work on the main
    // thread. An empty `check` is RecordingDiskCheck::run.
    RecordingDiskWatch(Scheduler& mainScheduler, FolderSource folders, Check check = {}, QObject* parent = nullptr);
    ~RecordingDiskWatch() override;

    // Replaces the check (tests answer for the disks); rounds already out
    // keep the one they started with.
    void setCheck(Check check);

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // An extra round now (a folder was chosen); the 5-second rhythm goes on.
    void checkNow();

    // The latest report; none before the first round came back.
    const std::optional<RecordingDiskCheck::Report>& report() const { return m_report; }

signals:
    void reportChanged();

private:
    void scheduleNext();

    Scheduler& m_scheduler;
    FolderSource m_folders;
    Check m_check;
    // Shared with the rounds in flight, so the last of them may end the queue
    // on its own thread instead of the main thread waiting for a slow disk.
    std::shared_ptr<SerialQueue> m_queue;
    DelayedWork m_next;
    bool m_running = false;
    quint64 m_generation = 0;
    std::optional<RecordingDiskCheck::Folders> m_lastFolders;
    std::optional<RecordingDiskCheck::Report> m_report;
};

}  // namespace corvallet
