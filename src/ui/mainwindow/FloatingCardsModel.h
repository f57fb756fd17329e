#pragma once

#include "appstate/JoinRequest.h"
#include "appstate/LaunchPortToast.h"

#include <QString>

#include <chrono>
#include <optional>

namespace corvallet {

// Which floating cards and toasts stand over the main window, and their
// texts, apart from the widgets. Each is driven by one optional value of the
// component that detects its condition: set shows it (an empty text
// included), none hides it.
class FloatingCardsModel {
public:
    struct Inputs {
        std::optional<LaunchPortToast> launchPort;
        std::optional<QString> sourceAlert;
        std::optional<QString> deviceNotResponding;
        std::optional<JoinRequest> joinRequest;
        std::optional<QString> safetyToast;
    };
    struct Shown {
        bool launchPort = false;
        bool sourceAlert = false;
        bool deviceNotResponding = false;
        bool joinRequest = false;
        bool safetyToast = false;
        bool operator==(const Shown&) const = default;
    };
    static Shown decide(const Inputs& inputs);

    // The port-conflict card's countdown: whole seconds left rounded up,
    // never below 0 (an unreadable span reads 0).
    static int countdownSeconds(double remainingSeconds);
    static QString countdownText(double remainingSeconds);

    // Counts down to a wall-clock expiry with the monotonic clock: the wall
    // clock is read once, when the card is shown, so a clock step later on
    // does not make the count jump.
    class Countdown {
    public:
        Countdown() = default;
        Countdown(double secondsLeftAtStart, std::chrono::nanoseconds startedAt)
            : m_left(secondsLeftAtStart), m_start(startedAt)
        {
        }
        double remaining(std::chrono::nanoseconds now) const
        {
            return m_left - std::chrono::duration<double>(now - m_start).count();
        }

    private:
        double m_left = 0;
        std::chrono::nanoseconds m_start{0};
    };

    static QString joinRequestLine(const JoinRequest& request);
    static QString deviceNotRespondingBody();
};

}  // namespace corvallet
