#pragma once

#include <QObject>

#include <optional>

namespace corvallet {

class AudioSetupManager;
class Scheduler;
class Ticker;

// The toolbar's once-a-second silence check: while the silent-audio alert is
// on ("corvallet.audio.silentAlertEnabled", on when missing or not a Boolean)
// and the programme audio has been silent for at least the alert's threshold
// ("corvallet.audio.silentAlertSeconds", 60 s held within 10 ... 600), the
// seconds of silence; none otherwise. Runs in every mode on the injected
// scheduler, and stops with its owner.
class ToolbarSilenceCheck : public QObject {
    Q_OBJECT

public:
    ToolbarSilenceCheck(AudioSetupManager& audioSetup, Scheduler& scheduler, QObject* parent = nullptr);

    std::optional<double> idleSilentSeconds() const { return m_idleSilentSeconds; }
    // One check now (the timer calls it every second).
    void check();

    // The next value from the alert setting, the measured silence and the
    // threshold; non-finite silence counts as none.
    static std::optional<double> nextValue(bool enabled, std::optional<double> silentSeconds, double threshold);

signals:
    void idleSilentSecondsChanged();

private:
    AudioSetupManager& m_audioSetup;
    Ticker* m_ticker;
    std::optional<double> m_idleSilentSeconds;
};

}  // namespace corvallet
