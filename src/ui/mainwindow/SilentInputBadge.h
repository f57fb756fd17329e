#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace corvallet {

class AudioSetupManager;
class Scheduler;
class Ticker;

// "SILENT 1:05" over the toolbar's input meters: shown while the silent-audio
// alert is on and the programme audio has been silent past its threshold.
// It looks again once a second while shown, lets the pointer through to the
// meters below, and draws nothing the rest of the time.
class SilentInputBadge : public QWidget {
public:
    SilentInputBadge(AudioSetupManager& audioSetup, Scheduler& scheduler, QWidget* parent = nullptr);

    // The silence shown, none while the alert does not hold.
    std::optional<double> silentSeconds() const { return m_seconds; }
    QString text() const;
    void check();

    // Wide enough for the widest time it shows and for the one shown, with
    // its padding; as tall as a line of its font with its padding.
    QSize sizeHint() const override;
    // The font of its text, and where the text is drawn (its capsule less
    // the padding).
    static QFont textFont();
    QRect textRect() const;
    // The red capsule drawn behind the text.
    QRectF capsuleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<AudioSetupManager> m_audioSetup;
    Ticker* m_ticker;
    std::optional<double> m_seconds;
};

}  // namespace corvallet
