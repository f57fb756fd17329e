#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace corvallet {

class AppLogManager;
class SerialQueue;

// The crash guard of a take being recorded. While armed it keeps the sentinel
// "recording-in-progress.json" in "<application support>/Corvallet",
// refreshed every 5 seconds, and runs a relaunch watchdog: a child process
// that starts the application again as soon as this process is gone. At the
// next launch detectPreviousCrash() tells whether the previous instance died
// mid-recording. Main thread only; the sentinel's writes and removal run in
// order on the guard's own queue "com.corvallet.crash-guard", and the
// watchdog's start and end (a child process each time) on
// "com.corvallet.appstate.crash-watchdog", so the main thread never waits on
// the disk or on a fork. When the application object goes, every guard still
// alive is closed: it arms no more, and the watchdog's starts and ends asked
// for so far are done (within a bound) before the process ends, so a guard
// disarmed just before the end never leaves a watchdog to relaunch the
// program once it has ended normally.
class CrashRecoveryManager : public QObject {
    Q_OBJECT

public:
    static constexpr double autoRearmWindow = 600;

    struct Sentinel {
        std::optional<QString> projectPath;
        QDateTime startedAt;
        qint32 pid = 0;
        // When the process started, in the kernel's ticks since boot (as
        // /proc/<pid>/stat has it): tells it from a later process given its
        // number. 0 (absent in an older sentinel): not known.
        qulonglong processStart = 0;
        // The kernel's boot id when it was written: a sentinel of another
        // boot is never of a running instance. Empty: not known.
        QString bootId;
        bool wasRecoveryTake = false;
        std::optional<QDateTime> lastHeartbeat;
        // Left by an orderly quit while a take's movie was unfinished (its
        // folder took no writes): nothing crashed, nothing is restarted.
        bool unfinishedAtQuit = false;
        // Whether a take was recording: false from a take's stop on while
        // the guard is kept only for movies still being finished or
        // unfinished (nothing to start again); the start, show and recovery
        // mark are those of the take that records. Absent in an older
        // sentinel, which was written only while a take recorded.
        bool recording = true;
        // The movie of the take the guard was armed for (its path): the
        // take that records while `recording`, else the last one that did.
        // Absent when the arming did not name it, or in an older sentinel.
        std::optional<QString> take;
        // While the take's movie is being moved to `take` (renamed): the
        // path it had, which a death before the move leaves it at.
        std::optional<QString> takeBefore;

        // Compact JSON, dates as seconds since 2001-01-01 UTC, absent keys left out.
        QByteArray encode() const;
        // Needs startedAt, pid and wasRecoveryTake; unknown keys are ignored.
        static std::optional<Sentinel> decode(const QByteArray& bytes);
    };

    struct Recovery {
        std::optional<QUrl> projectURL;
        double ageSeconds = 0;
        bool shouldAutoRearm = false;
        // The previous run quit with a take unfinished (see Sentinel).
        bool unfinishedAtQuit = false;
        // A take was recording when the previous run ended (see Sentinel);
        // the automatic re-arm needs one.
        bool wasRecording = true;
        // The movie of the take that was recording, or of the last one when
        // none was (see Sentinel::take).
        std::optional<QString> take;
        // The movie's path before a move that was under way (see
        // Sentinel::takeBefore): the take is at one of the two.
        std::optional<QString> takeBefore;
    };

    struct Environment {
        // Holds the sentinel; default "<application support>/Corvallet".
        QString folder;
        AppLogManager* log = nullptr;  // default: the shared log
        std::function<void(const QString& kind, const QString& category, const QString& message)> telemetry;
        std::function<QDateTime()> now;  // default: current time
        // What the watchdog starts once this process is gone; default this
        // executable without arguments.
        QString relaunchProgram;
        QStringList relaunchArguments;
        std::chrono::milliseconds heartbeatInterval{5000};
    };

    static CrashRecoveryManager& shared();
    CrashRecoveryManager();
    explicit CrashRecoveryManager(Environment environment, QObject* parent = nullptr);
    // Ends a running watchdog without relaunching (the shared guard is never
    // destroyed, so a crash still relaunches).
    ~CrashRecoveryManager() override;

    // Refused (and logged) once the guard is closed. A take records from
    // now on.
    // `take` is the movie it records into.
    void arm(const std::optional<QUrl>& projectURL, bool isRecoveryTake,
             const std::optional<QString>& take = std::nullopt);
    void disarm();
    // The movie the guard names moves from `from` to `to` (a take renamed as
    // it ends): the record names both until takeMoved() says which it is,
    // so a death between the move and the record's next write leaves the
    // take's path whichever name it has. Answers the wait the move runs
    // before it moves the file (on its own queue, never the main thread):
    // true once the record naming both is on disk, false when it is not
    // within `bound`; none when the guard names another movie or none
    // (nothing to wait for).
    std::function<bool(std::chrono::milliseconds bound)> takeMoving(const QString& from, const QString& to);
    // The move from `from` to `to` ended: the guard names `to` once it
    // landed, `from` when it did not. Nothing when the guard names another
    // take by now (a take armed since).
    void takeMoved(const QString& from, const QString& to, bool landed);
    // The take the guard is armed for goes on in the new file `movie` (an
    // encoder restart): the guard names it.
    void nameTake(const QString& movie);
    // No take records any more, but the guard stays armed for a movie still
    // being finished or unfinished (its folder took no writes): a crash from
    // now on is recovered at the next launch, which starts no new take.
    // Logs `reason`.
    void keepForUnfinishedMovies(const QString& reason);
    // An orderly quit while a take is unfinished: the sentinel stays for
    // the next launch, marked so, with no heartbeat and no relaunch (the
    // person asked to quit). Logs `reason`.
    void leaveForNextLaunch(const QString& reason);
    // The end of the process: arms no more, and waits up to `bound` for the
    // watchdog's starts and ends asked for so far. A guard still armed stays
    // armed (a process ending during a take is still a take to recover).
    // Runs for every live guard when the application object goes.
    void close(std::chrono::milliseconds bound = std::chrono::seconds(5));
    bool isClosed() const { return m_closed; }
    std::optional<Recovery> detectPreviousCrash();

    bool isArmed() const { return m_sentinel.has_value(); }
    // Armed for a take that records (not only for an unfinished movie).
    bool isTakeRecording() const { return m_sentinel && m_sentinel->recording; }
    const std::optional<Sentinel>& sentinel() const { return m_sentinel; }
    // Process id of the relaunch watchdog, 0 when none runs (as of the
    // watchdog queue's last step: waitForDisk() waits for it).
    qint64 watchdogPid() const { return m_watchdogPid->load(); }
    QString sentinelPath() const;
    // One heartbeat now (the timer calls it every 5 seconds).
    void heartbeat();
    // Waits until the sentinel writes and removals and the watchdog starts
    // and ends asked for so far are done (tests, and the end of a child that
    // must leave its sentinel).
    void waitForDisk();

    // Whether `pid` is a live process of this same program (a zombie, a
    // killed process still ending, or a process of another program that
    // reuses the id, counts as gone). With `startTime` (not 0), only the
    // process that started then: another of this program given the number
    // later counts as gone too. One started within the same tick cannot be
    // told from it and counts as live.
    static bool isLiveInstance(qint64 pid, qulonglong startTime = 0);

private:
    void writeSentinel();
    void startWatchdog();
    void stopWatchdog();
    AppLogManager& log() const;

    Environment m_env;
    QTimer* m_heartbeat = nullptr;
    // Written on the watchdog queue only.
    std::shared_ptr<std::atomic<qint64>> m_watchdogPid = std::make_shared<std::atomic<qint64>>(0);
    // When the watchdog started (the kernel's count): its end is sent to
    // that process only, never to a later one given its number.
    std::shared_ptr<std::atomic<qulonglong>> m_watchdogStart = std::make_shared<std::atomic<qulonglong>>(0);
    std::optional<Sentinel> m_sentinel;
    bool m_closed = false;
    std::unique_ptr<SerialQueue> m_disk;
    std::unique_ptr<SerialQueue> m_watchdog;
};

}  // namespace corvallet
