#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

namespace corvallet {

// The red flash that a crew member's chat alert raises on this computer: one
// beep, then three pulses over the crew monitor window with the sender's
// name, then it clears by itself. Nothing dismisses it early and it takes no
// clicks or keys. Each raise runs its own pulse sequence; a running one is
// not cancelled. Main thread only.
class MacAlertFlash : public QObject {
    Q_OBJECT
public:
    // Lit for the first 220 ms of each 540 ms pulse; hidden after the third.
    static constexpr int kPulses = 3;
    static constexpr int kLitMs = 220;
    static constexpr int kDarkMs = 320;

    explicit MacAlertFlash(QObject* parent = nullptr);
    // The application's one flash, made on first use.
    static MacAlertFlash& shared();

    bool visible() const { return m_visible; }
    bool pulseOn() const { return m_pulseOn; }
    const QString& fromName() const { return m_fromName; }

    // Shows the flash for `name`, beeps and starts the pulses; returns at once.
    void flash(const QString& name);

    // The system alert sound (replaceable for tests); none: silent.
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    bool hasBeep() const { return bool(m_beep); }

signals:
    void changed();

private:
    void runPulse(int pulse);
    void setPulseOn(bool on);

    std::function<void()> m_beep;
    bool m_visible = false;
    bool m_pulseOn = false;
    QString m_fromName;
};

// Draws a MacAlertFlash over the whole of the widget it is laid on: a red
// fill at 0.65 opacity while a pulse is lit, with a beacon and "ALERT, "
// and the sender's name in white. Clicks and keys go through to the window.
class MacAlertFlashOverlay : public QWidget {
    Q_OBJECT
public:
    MacAlertFlashOverlay(MacAlertFlash& flash, QWidget& host);

    // The text shown while lit ("ALERT, " and the sender's name).
    QString caption() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    MacAlertFlash& m_flash;
};

}  // namespace corvallet
