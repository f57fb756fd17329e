#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace corvallet {

// The trainer screen's top row: play/pause, restart, open and drill settings
// on the left, the "Voice" switch with "Voice Setup…" and the microphone
// while voice mode is on; on the right the score bar (SCORE, BEST, STREAK,
// ACC, MULT above ×1.0, TC while the take has timecode and it is shown), the
// history button with the count of stored runs, and "Finish & Score". It keeps
// no state of its own: the screen hands it the run's figures and acts on its
// signals.
class CallingToolbar : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool playing = false;
        bool voiceAvailable = false;
        bool voiceMode = false;
        bool listening = false;
        QString voiceError;
        int score = 0;
        int best = 0;
        int streak = 0;
        double accuracyPct = 0;
        double multiplier = 1.0;
        // The timecode statistic: none hides it; a value shows it ("--:--:--:--"
        // until the first timecode is known).
        std::optional<QString> timecode;
        int historyCount = 0;
        bool canFinish = false;
    };

    explicit CallingToolbar(QWidget* parent = nullptr);

    void setState(const State& state);
    // The statistics shown, "LABEL value" each, joined by two spaces.
    QString scoreBarText() const;
    QString statValue(const QString& label) const;
    bool isStatShown(const QString& label) const;

    QPushButton* button(const QString& objectName) const;

signals:
    void playPauseClicked();
    void restartClicked();
    void openClicked();
    void settingsClicked();
    void voiceToggled(bool on);
    void voiceSetupClicked();
    void historyClicked();
    void finishClicked();

private:
    QLabel* addStat(QHBoxLayout* bar, const QString& label);

    QPushButton* m_play = nullptr;
    QPushButton* m_restart = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_settings = nullptr;
    QPushButton* m_voice = nullptr;
    QPushButton* m_voiceSetup = nullptr;
    QLabel* m_mic = nullptr;
    QPushButton* m_history = nullptr;
    QPushButton* m_finish = nullptr;
    QList<QLabel*> m_statValues;
    QList<QWidget*> m_stats;
    bool m_playingShown = false;
    bool m_listeningShown = false;
};

}  // namespace corvallet
