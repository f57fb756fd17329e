/*
 * Routes each log line to the installed sink or, when there is none, to Qt's message handler. The
 * sink sits in a function-local static behind one mutex, and write holds that mutex only while it
 * copies the pointer. Sinks therefore run outside the lock and can be called from several threads
 * at once.
 */
#include "KitLog.h"

#include <QDebug>

#include <memory>
#include <mutex>

namespace CorvalletKit {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Held by shared pointer so a line being written keeps its sink alive while
// another thread replaces it.
std::shared_ptr<const KitLog::Sink>& installedSink()
{
    static std::shared_ptr<const KitLog::Sink> sink;
    return sink;
}

}  // namespace

void KitLog::setSink(Sink sink)
{
    // An empty function becomes a null pointer, which write takes as "no sink".
    auto replacement = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    std::lock_guard lock(sinkMutex());
    installedSink() = std::move(replacement);
}

void KitLog::write(Level level, const QString& category, const QString& message)
{
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = installedSink();
    }
    // The mutex is already released here, so a sink that itself logs or replaces the sink does not
    // deadlock.
    if (sink) {
        (*sink)(level, category, message);
        return;
    }
    const QString line = QLatin1Char('[') + levelText(level) + QStringLiteral("] ") + category
        + QStringLiteral(": ") + message;
    switch (level) {
    case Level::info:
        qDebug().noquote() << line;
        break;
    case Level::warning:
        qWarning().noquote() << line;
        break;
    case Level::error:
        qCritical().noquote() << line;
        break;
    }
}

QString KitLog::levelText(Level level)
{
    switch (level) {
    case Level::info:
        return QStringLiteral("INFO");
    case Level::warning:
        return QStringLiteral("WARN");
    case Level::error:
        return QStringLiteral("ERROR");
    }
    return QStringLiteral("INFO");
}

}  // namespace CorvalletKit
