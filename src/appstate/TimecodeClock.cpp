/*
 * Holds the timecode text and signals every set, even when the text is unchanged.
 */
#include "appstate/TimecodeClock.h"

namespace corvallet {

TimecodeClock::TimecodeClock(QObject* parent) : QObject(parent) {}

void TimecodeClock::setCurrentLTC(const QString& text)
{
    m_currentLTC = text;
    emit currentLTCChanged(m_currentLTC);
}

}  // namespace corvallet
