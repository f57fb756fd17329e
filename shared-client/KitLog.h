#pragma once

#include <QString>

#include <functional>

namespace CorvalletKit {

// Where the crew-client library's own log lines go. The library sits below the
// application's log, so the application installs a sink at launch; until then
// (and in crew tools without one) lines go to Qt's message handler.
class KitLog {
public:
    enum class Level { info, warning, error };
    using Sink = std::function<void(Level level, const QString& category, const QString& message)>;

    // Replaces the sink; an empty function restores the default output.
    static void setSink(Sink sink);
    static void write(Level level, const QString& category, const QString& message);

    static void info(const QString& category, const QString& message) { write(Level::info, category, message); }
    static void warning(const QString& category, const QString& message) { write(Level::warning, category, message); }
    static void error(const QString& category, const QString& message) { write(Level::error, category, message); }

    // "INFO", "WARN", "ERROR": the level words of the application log.
    static QString levelText(Level level);
};

}  // namespace CorvalletKit
