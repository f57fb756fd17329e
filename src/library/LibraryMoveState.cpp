/*
 * Holds the process-wide move target and signals only real changes, so setting the same id twice
 * emits once.
 */
#include "library/LibraryMoveState.h"

namespace corvallet {

LibraryMoveState& LibraryMoveState::shared()
{
    // Allocated and never deleted, so no destructor runs for it during static teardown at exit.
    static LibraryMoveState* state = new LibraryMoveState;
    return *state;
}

void LibraryMoveState::setTarget(const std::optional<QUuid>& id)
{
    if (m_target == id)
        return;
    m_target = id;
    emit targetChanged();
}

}  // namespace corvallet
