/*
 * Hands each line to applog under the caller's category; warnings and errors pass an extra true
 * that info lines do not.
 */
#include "cues/CueLog.h"

#include "log/AppLog.h"

namespace corvallet::cuelog {

void info(const QString& category, const QString& message)
{
    applog::info(category, message);
}

void warn(const QString& category, const QString& message)
{
    applog::warn(category, message, true);
}

void error(const QString& category, const QString& message)
{
    applog::error(category, message, true);
}

}  // namespace corvallet::cuelog
