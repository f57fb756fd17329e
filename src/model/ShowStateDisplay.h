#pragma once

#include <QString>

#include <optional>

namespace corvallet {

// What a show-state banner shows for a phase: its label, the large clock
// figure, the accent colour, a line under it, an interval's share used and
// whether the banner is hidden (ShowStateCalculator::display).
struct ShowStateDisplay {
    enum class Accent { neutral, green, yellow, red };

    QString label;
    QString timerText;
    Accent accent = Accent::neutral;
    std::optional<QString> subtitle;
    std::optional<double> progress;
    bool hidden = false;

    bool operator==(const ShowStateDisplay&) const = default;

    // Whole seconds, rounded down: "mm:ss" below an hour, "hh:mm" from an hour.
    static QString elapsedText(double seconds);
    // "mm:ss" with the minutes capped at 99.
    static QString shortTimerText(double seconds);
};

}  // namespace corvallet
