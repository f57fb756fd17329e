#pragma once

#include "foundation/Clock.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace CorvalletKit {
class SessionStore;
}

namespace corvallet {

class RefreshCoalescer;
class Ticker;

// The crew monitor while a show is joined: the show's name, the connection
// and the path carrying it, the running timecode (green while connected),
// the lighting cue, the latency, the stage message, the notes still waiting
// and, while the host's data is stale, a warning. Redraws when the session
// store changes and on a ticker for the running timecode.
class CrewMonitorConnectedView : public QWidget {
    Q_OBJECT

public:
    // `scheduler` drives the timecode ticker (its clock is the staleness
    // clock); `wallEpoch` is the wall time the timecode runs on.
    CrewMonitorConnectedView(CorvalletKit::SessionStore& session, Scheduler& scheduler, std::function<double()> wallEpoch,
                             QWidget* parent = nullptr);
    ~CrewMonitorConnectedView() override;

    QString headline() const;
    QString statusText() const;
    QString timecodeText() const;
    bool timecodeIsLive() const;
    QString cueText() const;
    QString latencyText() const;
    QString messageText() const;
    QString pendingText() const;
    bool showsStaleWarning() const;
    QPushButton* leaveButton() const { return m_leave; }

    // Redraws everything now (the coalescer and the ticker call it).
    void refresh();

signals:
    void leaveRequested();

private:
    CorvalletKit::SessionStore& m_session;
    Scheduler& m_scheduler;
    std::function<double()> m_wallEpoch;
    RefreshCoalescer* m_coalescer = nullptr;
    Ticker* m_ticker = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_timecode = nullptr;
    QLabel* m_cue = nullptr;
    QLabel* m_latency = nullptr;
    QLabel* m_message = nullptr;
    QLabel* m_pending = nullptr;
    QLabel* m_stale = nullptr;
    QPushButton* m_leave = nullptr;
};

}  // namespace corvallet
