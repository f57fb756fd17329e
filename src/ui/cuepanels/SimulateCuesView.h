#pragma once

#include "cuesimulator/CueSimulator.h"
#include "foundation/Clock.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace corvallet {

class AppState;
class CueManager;
class NetworkTimecodeManager;
class OSCManager;
class SegmentedControl;
class ToggleSwitch;

// The "Simulate Cues" window's content: fires test lighting cues (one at a
// time, stepping, or on a repeating timer), fires and stops media-server
// cues, runs a simulated LTC timecode and keeps a short log of what it
// fired. The firing is the CueSimulator's; the form, the auto-fire loop and
// the log are this view's. Closing it stops auto-fire and the generator and
// leaves the LTC intake at no signal. Main thread only; the auto-fire waits
// run on `scheduler`, which also times the generator.
class SimulateCuesView : public QWidget {
    Q_OBJECT

public:
    SimulateCuesView(AppState& state, OSCManager& osc, CueManager& cues, NetworkTimecodeManager& timecode,
                     Scheduler& scheduler, QWidget* parent = nullptr);
    ~SimulateCuesView() override;

    static constexpr int kLogLimit = 40;
    // The choices of the rate picker, in order.
    static const QList<double>& tcRates();

    CueSimulator& sim() { return *m_sim; }
    const QStringList& log() const { return m_log; }
    bool autoFiring() const { return m_autoFiring; }

    // Puts a line stamped with the current timecode on top of the log.
    void appendLog(const QString& message);
    void clearLog();
    void toggleTimecode();
    void startAutoFire();
    void stopAutoFire();
    void windowClosed();

    void fireCue();
    void fireCueAndAdvance();
    void fireMediaCue();
    void fireMediaCueAndAdvance();
    void stopMediaCue();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildTimecodeCard();
    QWidget* buildLightingCard();
    QWidget* buildMediaCard();
    QWidget* buildLogCard();
    void autoFireStep();
    void refresh();
    double selectedRate() const;
    CueSimulator::LXConsole console() const;
    CueSimulator::MediaServer server() const;

    QPointer<AppState> m_state;
    QPointer<OSCManager> m_osc;
    QPointer<CueManager> m_cues;
    QPointer<NetworkTimecodeManager> m_timecode;
    Scheduler& m_scheduler;
    CueSimulator* m_sim = nullptr;

    QLabel* m_notRecording = nullptr;
    QLabel* m_tcNow = nullptr;
    QLineEdit* m_tcStart = nullptr;
    QComboBox* m_tcRate = nullptr;
    QComboBox* m_tcStatus = nullptr;
    QCheckBox* m_tcDropFrame = nullptr;
    QPushButton* m_tcToggle = nullptr;

    SegmentedControl* m_console = nullptr;
    QLineEdit* m_cueNumber = nullptr;
    QLineEdit* m_cueLabel = nullptr;
    QLabel* m_sequenceWord = nullptr;
    QLineEdit* m_sequence = nullptr;
    QLabel* m_secondWord = nullptr;
    QLineEdit* m_sequenceName = nullptr;
    QLineEdit* m_fade = nullptr;
    ToggleSwitch* m_autoSwitch = nullptr;
    QSpinBox* m_autoInterval = nullptr;

    SegmentedControl* m_server = nullptr;
    QLineEdit* m_mediaNumber = nullptr;
    QLineEdit* m_mediaLabel = nullptr;
    QPushButton* m_stopMedia = nullptr;
    QWidget* m_playingRow = nullptr;
    QLabel* m_playing = nullptr;

    QPushButton* m_clear = nullptr;
    QLabel* m_logText = nullptr;

    QStringList m_log;
    bool m_autoFiring = false;
    DelayedWork m_autoTask;
    bool m_closed = false;
};

}  // namespace corvallet
