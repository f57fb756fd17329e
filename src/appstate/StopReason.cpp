/*
 * Words a stop reason as a short phrase, adding the source name for remote and desk stops.
 */
#include "appstate/StopReason.h"

namespace corvallet {

QString StopReason::description() const
{
    switch (m_kind) {
    case Kind::remote:
        return QStringLiteral("remote stop from ") + m_sourceName;
    case Kind::desk:
        return QStringLiteral("desk stop from ") + m_sourceName;
    case Kind::heldOrConfirmed:
        return QStringLiteral("held or confirmed stop");
    case Kind::keyboardOrMenu:
        return QStringLiteral("keyboard or menu stop");
    case Kind::showEndCue:
        return QStringLiteral("show end cue");
    case Kind::scheduledEnd:
        return QStringLiteral("scheduled end");
    case Kind::timecodeSilent:
        return QStringLiteral("timecode silent for the stop delay");
    case Kind::systemProtection:
        return QStringLiteral("system protection (disk or folder)");
    }
    // The switch has no default, so compilers can warn about a kind left out; a value outside the
    // enum gives empty text.
    return {};
}

}  // namespace corvallet
