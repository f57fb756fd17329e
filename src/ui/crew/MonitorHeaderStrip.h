#pragma once

#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace CorvalletKit {
class SessionStore;
}

namespace corvallet {

// The stage display message as the crew sees it: "ON STAGE DISPLAY" and the
// message on a pill tinted with the message's colour (orange when the host's
// colour text is no colour). Hidden while there is no message.
class StageMessageRow : public QWidget {
    Q_OBJECT

public:
    explicit StageMessageRow(CorvalletKit::SessionStore& session, QWidget* parent = nullptr);

    QString messageText() const;
    QColor pillColour() const;
    void refresh();

private:
    CorvalletKit::SessionStore& m_session;
    QLabel* m_message = nullptr;
    QColor m_pill;
};

// The connected monitor's header: connection dot, show title, session badge,
// REC, the transport and latency; the lighting cue large with its label and
// the time since it, the media cue, the show timecode and the phase clock;
// the stage display message; who is watching; the line that says the host
// sent its last state because it is busy; and the stale-data banner.
// Reads the session store only; `refresh` redraws from the store and
// `tick` the clocks (the connected view's one ticker calls it).
class MonitorHeaderStrip : public QWidget {
    Q_OBJECT

public:
    // `wallEpoch` is the wall time the clocks run on; `monotonicNow` the
    // clock the store's staleness is measured on.
    MonitorHeaderStrip(CorvalletKit::SessionStore& session, std::function<double()> wallEpoch,
                       std::function<std::chrono::nanoseconds()> monotonicNow, QWidget* parent = nullptr);

    void refresh();
    void tick();

    QString titleText() const;
    QString badgeText() const;
    QString transportText() const;
    QString latencyText() const;
    QString cueText() const;
    QString cueLabelText() const;
    QString sinceCueText() const;
    QString mediaText() const;
    QString timecodeText() const;
    QString phaseLabelText() const;
    QString phaseClockText() const;
    QColor phaseClockColour() const;
    QStringList viewerPills() const;
    QString viewerOverflow() const;
    // The host's busy line; "" while it is hidden.
    QString busyHostText() const;
    bool showsStaleBanner() const;
    bool showsRecording() const;
    StageMessageRow* stageMessage() const { return m_stage; }

private:
    void refreshViewers();

    CorvalletKit::SessionStore& m_session;
    std::function<double()> m_wallEpoch;
    std::function<std::chrono::nanoseconds()> m_monotonicNow;
    QWidget* m_dot = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_badge = nullptr;
    QLabel* m_rec = nullptr;
    QLabel* m_recSymbol = nullptr;
    QLabel* m_transport = nullptr;
    QLabel* m_latency = nullptr;
    QLabel* m_cue = nullptr;
    QLabel* m_cueLabel = nullptr;
    QLabel* m_sinceCue = nullptr;
    QWidget* m_media = nullptr;
    QLabel* m_mediaCue = nullptr;
    QLabel* m_timecode = nullptr;
    QWidget* m_phase = nullptr;
    QLabel* m_phaseLabel = nullptr;
    QLabel* m_phaseClock = nullptr;
    QColor m_phaseColour;
    StageMessageRow* m_stage = nullptr;
    QWidget* m_viewers = nullptr;
    QHBoxLayout* m_viewerRow = nullptr;
    QStringList m_viewerNames;
    QLabel* m_busyHost = nullptr;
    QLabel* m_stale = nullptr;
};

}  // namespace corvallet
