/*
 * Labels a session; a custom type is trimmed only for the blank test and returned as typed.
 */
#include "project/ScheduledSession.h"

#include "model/RecordText.h"

namespace corvallet {

QString ScheduledSession::typeLabel() const
{
    if (customType && !trimmedText(*customType).isEmpty())
        return *customType;
    return displayName(sessionType);
}

}  // namespace corvallet
