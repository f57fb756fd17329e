#pragma once

#include "TimeWarpButtonModel.h"

#include "ui/kit/Binding.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class LiveTimeWarpCoordinator;
class TimeWarpEntryAfterModeSwitch;
class Ticker;

// The toolbar's TimeWarp button: offered while a take records and the
// time-shift ring buffers it, it scrubs back through the live take, and a
// second click returns to live. It carries the count of crew notes waiting
// to be shown, which going back clears. Entry and exit go through the live
// screen's time-shift coordinator; a refused entry is published on the
// application state, never shown here.
class TimeWarpButton : public QWidget {
    // Also what lets findChild and qobject_cast tell it from other widgets.
    Q_OBJECT

public:
    // The crew notes from the cloud waiting to be shown (none by default).
    struct PendingNotes {
        std::function<int()> count;
        std::function<void()> clear;
    };

    TimeWarpButton(AppState& appState, LiveTimeWarpCoordinator* coordinator, QWidget* parent = nullptr);

    void setCoordinator(LiveTimeWarpCoordinator* coordinator);
    void setPendingNotes(PendingNotes notes);
    // Whether time-shift was switched off for the running take.
    void setOffForThisTake(std::function<bool()> off);
    // Reads the notes and the take's time-shift state again (their owners call it).
    void refresh();

    TimeWarpButtonModel model() const;
    // The button's capsule inside the widget (the badge stands over its corner).
    QRect capsuleRect() const;
    // The width and presence (0 hidden ... 1 shown) drawn now: they follow the
    // looks with springs on the application state's scheduler.
    double shownWidth() const;
    double shownPresence() const;
    bool isAnimating() const;
    // The symbol's own effects: a pulse of its opacity that repeats while the
    // button is offered, and a bounce of its size each time it comes or goes.
    double symbolOpacity() const;
    double symbolScale() const;
    bool isPulsing() const;
    // The note badge's presence drawn now (0 gone ... 1 there): it grows in
    // from almost nothing about its centre with a fade, and leaves the same way.
    double badgePresence() const;
    // Where the symbol is drawn at rest (what the pulse repaints).
    QRect symbolRect() const;
    void click();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Spring {
        double widthFrom = 0, widthTo = 0;
        double presenceFrom = 0, presenceTo = 0;
        double response = 0.4, damping = 0.58;
        std::chrono::nanoseconds startedAt{0};
    };
    double springProgress() const;
    void retarget();
    bool isBouncing() const;
    bool isBadgeMoving() const;
    void followPulse();

    AppState& m_appState;
    Binding<AppMode> m_mode;
    QPointer<LiveTimeWarpCoordinator> m_coordinator;
    TimeWarpEntryAfterModeSwitch* m_deferredEntry;
    PendingNotes m_notes;
    std::function<bool()> m_offForThisTake;
    Ticker* m_ticker;
    // The pulse repaints only the symbol, at most 30 times a second, and
    // only while the button is offered and shown.
    Ticker* m_pulseTicker;
    Spring m_spring;
    std::chrono::nanoseconds m_pulseStartedAt{0};
    std::optional<std::chrono::nanoseconds> m_bounceStartedAt;
    std::optional<bool> m_lastAvailable;
    double m_badgeFrom = 0;
    double m_badgeTo = 0;
    std::chrono::nanoseconds m_badgeStartedAt{0};
    // The count shown while the badge leaves.
    QString m_badgeText;
};

}  // namespace corvallet
