#pragma once

#include "osc/RemoteCommandHandler.h"

#include <QDateTime>
#include <QMetaObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

class AppManagers;
class RemotePlayer;
class RemoteStageDisplay;
class RemoteTimeshift;

// What each remote command does to the application: the takes, sessions,
// notes and time shift; playback and navigation; the stage displays,
// overlays, outputs and show state. RemoteCommandHandler decides which route
// a command takes; this carries the route out on the main thread.
//
// The playback engine, the time-shift buffer and the stage display server
// plug in through the neighbour pointers (RemoteCommandNeighbours.h); a
// command that needs one that is not there answers false, and the handler
// logs it as not carried out.
class RemoteCommandActions {
public:
    using Line = RemoteCommandHandler::Line;
    using Route = RemoteCommandHandler::Route;

    explicit RemoteCommandActions(AppManagers& managers);
    ~RemoteCommandActions();
    RemoteCommandActions(const RemoteCommandActions&) = delete;
    RemoteCommandActions& operator=(const RemoteCommandActions&) = delete;

    // How long a record that came right behind a stop waits for that stop to
    // end the take.
    static constexpr int stopWaitSeconds = 5;

    RemotePlayer* player = nullptr;
    RemoteTimeshift* timeshift = nullptr;
    RemoteStageDisplay* stageDisplay = nullptr;
    // The wall clock of notes, show phases and message expiry.
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // What the handler decides on, read now.
    RemoteCommandHandler::State state() const;
    // False when nothing in this build carries the command out. `arrivedAt`:
    // when the command's datagram arrived (host monotonic clock); a note or
    // marker of the live take is stamped with the take's time then (none:
    // the take's time now).
    bool act(Route route, const OSCControlCommand& command, const Line& line,
             std::optional<std::chrono::nanoseconds> arrivedAt = std::nullopt);

private:
    bool startScrub();
    bool steerBuffer(const OSCControlCommand& command);
    bool takeCommand(const OSCControlCommand& command, const Line& line,
                     std::optional<std::chrono::nanoseconds> arrivedAt);
    bool playbackCommand(const OSCControlCommand& command, const Line& line);
    bool displayCommand(const OSCControlCommand& command, const Line& line);
    bool stop(const Line& line);
    // A record while the show of the launch is still read: held until it
    // is open, then started.
    void startRecord();
    // A stop was submitted and the take still records: a record arriving
    // now waits until the take has ended, then starts.
    void awaitStop();
    void endStopWait();
    void setSessionType(const QString& text, const Line& line);
    void recordNote(const OSCControlCommand& command, const Line& line,
                    std::optional<std::chrono::nanoseconds> arrivedAt);
    void dropFlag(const OSCControlCommand& command, std::optional<std::chrono::nanoseconds> arrivedAt);
    // The live take's time at `arrivedAt` (now without it).
    double takeTimeAt(std::optional<std::chrono::nanoseconds> arrivedAt) const;
    bool play();
    void stepRecording(const OSCControlCommand& command, const Line& line);
    bool setLiveMessage(const OSCControlCommand& command);
    void setMainList(const std::optional<QString>& key, const Line& line);
    bool encoderRetryPending();
    void switchToPlayback();

    AppManagers& m_managers;
    // Answers that arrive later (the Library's listings) hold it weakly.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
    bool m_stopUnderWay = false;
    bool m_recordAfterStop = false;
    quint64 m_stopWait = 0;  // counts the waits, so an old one's time-out ends nothing
    QMetaObject::Connection m_stopWatch;
};

}  // namespace corvallet
