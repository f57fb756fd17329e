#pragma once

#include <QString>

namespace corvallet {

// The log lines of the OSC, port and output code: the application log, and
// for warnings and errors that operators' support needs, the same text as a
// telemetry event of the matching kind ("warning", "error"), without detail.
// Any thread.
class OSCLog {
public:
    static void info(const QString& category, const QString& message);
    static void warn(const QString& category, const QString& message, bool withTelemetry = false);
    static void error(const QString& category, const QString& message, bool withTelemetry = false);
};

}  // namespace corvallet
