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

    // "neutral", "green", "yellow", "red"; none for any other text.
    static QString accentRawValue(Accent accent);
    static std::optional<Accent> accentFromRawValue(const QString& raw);

    // The six fields joined with "|": label, timer, accent, subtitle (empty
    // when none), progress as "%.3f" (empty when none), "true"/"false". It
    // changes whenever anything visible does, so a surface redraws on it.
    QString cacheKey() const;

    // Whole seconds, rounded down: "mm:ss" below an hour, "hh:mm" from an hour.
    static QString elapsedText(double seconds);
    // "mm:ss" with the minutes capped at 99.
    static QString shortTimerText(double seconds);
    // Negative counts as 0; "mm:ss" below an hour, "h:mm:ss" from an hour.
    static QString countdownText(double seconds);
};

}  // namespace corvallet
