#pragma once

#include <QString>

#include <functional>

namespace corvallet {

// Where the tracking managers write their log lines and error events; the
// application connects them to its log and telemetry sink. Empty members
// drop what they are given.
struct TrackingLog {
    // level ("INFO", "WARN", "ERROR"), category, message
    std::function<void(const QString&, const QString&, const QString&)> log{};
    // kind ("error"), category, message
    std::function<void(const QString&, const QString&, const QString&)> telemetry{};

    void info(const QString& message) const
    {
        if (log)
            log(QStringLiteral("INFO"), QStringLiteral("psn"), message);
    }
    void error(const QString& message) const
    {
        if (log)
            log(QStringLiteral("ERROR"), QStringLiteral("psn"), message);
        if (telemetry)
            telemetry(QStringLiteral("error"), QStringLiteral("psn"), message);
    }
};

// "<folder>/<movie name without extension>_psn.bin": every part of the
// application finds a take's tracking file by this rule alone.
QString trackingFilePathFor(const QString& moviePath);

}  // namespace corvallet
