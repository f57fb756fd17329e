/*
 * Turns a failure's kind and device UID into an English sentence, and wraps that sentence in the
 * project's general Error with the kind's number as its code.
 */
#include "audio/AudioOutputRouterError.h"

namespace corvallet {

QString AudioOutputRouterError::description() const
{
    switch (m_kind) {
    case Kind::deviceMissing:
        return QStringLiteral("Output device %1 is not connected.").arg(m_uid);
    case Kind::engineStopped:
        break;
    }
    const QString device = m_uid.isEmpty() ? QStringLiteral("the default device") : m_uid;
    return QStringLiteral("Output engine for %1 stopped while starting (device went away?).").arg(device);
}

Error AudioOutputRouterError::toError() const
{
    // The enum starts at 1, so deviceMissing gives code 1 and engineStopped code 2.
    return makeError(QString::fromLatin1(kErrorDomain), static_cast<int>(m_kind), description());
}

}  // namespace corvallet
