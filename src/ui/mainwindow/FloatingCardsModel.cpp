/*
 * Decides which cards show and words their texts from plain values, without widgets or state kept
 * between calls. countdownText() takes its number from countdownSeconds(), so the limits set there
 * hold for the text as well.
 */
#include "FloatingCardsModel.h"

#include <cmath>

namespace corvallet {

// The flags are independent: no card suppresses another, so several can be on at once.
FloatingCardsModel::Shown FloatingCardsModel::decide(const Inputs& inputs)
{
    Shown shown;
    shown.launchPort = inputs.launchPort.has_value();
    shown.sourceAlert = inputs.sourceAlert.has_value();
    shown.deviceNotResponding = inputs.deviceNotResponding.has_value();
    shown.joinRequest = inputs.joinRequest.has_value();
    shown.safetyToast = inputs.safetyToast.has_value();
    return shown;
}

int FloatingCardsModel::countdownSeconds(double remainingSeconds)
{
    // Caught first, because converting NaN or an infinity to int is undefined.
    if (!std::isfinite(remainingSeconds))
        return 0;
    // Rounded up so that 0 appears only when the time has run out: 4.2 reads 5, 0.3 reads 1, and
    // -0.5 reads 0.
    const double up = std::ceil(remainingSeconds);
    if (up <= 0)
        return 0;
    // The notice lives seconds; anything past a day is a clock fault.
    return up > 86400 ? 86400 : static_cast<int>(up);
}

QString FloatingCardsModel::countdownText(double remainingSeconds)
{
    return QStringLiteral("Auto-closes in %1s").arg(countdownSeconds(remainingSeconds));
}

QString FloatingCardsModel::joinRequestLine(const JoinRequest& request)
{
    return QStringLiteral("%1 wants to join the show").arg(request.displayName());
}

QString FloatingCardsModel::deviceNotRespondingBody()
{
    return QStringLiteral(
        "Corvallet is still waiting for an audio input to answer, so capture hasn't started. Everything else "
        "works. Choose another input: it takes over once this device responds, or after you relaunch.");
}

}  // namespace corvallet
