/*
 * Holds the part of the restart state that depends on its kind: how a ready state is filled, when
 * two states are equal, and which banner each one gives.
 */
#include "appstate/EncoderRestartState.h"

namespace corvallet {

EncoderRestartState EncoderRestartState::ready(const QString& take, bool keptPrevious, double at)
{
    EncoderRestartState state(Kind::ready);
    state.m_take = take;
    state.m_keptPrevious = keptPrevious;
    state.m_at = at;
    return state;
}

bool EncoderRestartState::operator==(const EncoderRestartState& other) const
{
    if (m_kind != other.m_kind)
        return false;
    // Only ready() fills the take, the flag and the time, so two states of another kind still hold
    // the defaults there and match on kind alone.
    if (m_kind != Kind::ready)
        return true;
    return m_take == other.m_take && m_keptPrevious == other.m_keptPrevious && m_at == other.m_at;
}

std::optional<EncoderRestartBanner> EncoderRestartState::banner() const
{
    switch (m_kind) {
    case Kind::idle:
        return std::nullopt;
    case Kind::restarting:
        return EncoderRestartBanner{QStringLiteral("Encoder fault: restarting the recording"), false, 60};
    case Kind::abandoned:
        return EncoderRestartBanner{QStringLiteral("Recording did NOT restart: press Record"), true, 60};
    case Kind::ready:
        return EncoderRestartBanner{
            m_keptPrevious ? QStringLiteral("Recording again as %1. The previous take was saved.").arg(m_take)
                           : QStringLiteral("Recording again as %1.").arg(m_take),
            false, 20};
    }
    // Every enumerator returns inside the switch, which has no default; this line serves a value
    // outside the enum.
    return std::nullopt;
}

}  // namespace corvallet
