#include "ui/live/RecordingRequestObservers.h"

#include "appstate/AppState.h"

namespace corvallet {

RecordingRequestObservers::RecordingRequestObservers(AppState& state, Actions actions)
    : m_state(&state), m_actions(std::move(actions))
{
    // The requests need no window: with the observers here they are raised
    // at once, also while the main window is closed.
    state.addRequestTaker();
    // Clearing the flag before acting is what takes the request up: AppState
    // drops a request still raised 4 s later, and the action may raise the
    // same request again.
    m_record = QObject::connect(&state, &AppState::requestRecordChanged, &state, [this] {
        if (!m_state || !m_state->requestRecord())
            return;
        m_state->setRequestRecord(false);
        if (m_actions.onRecord)
            m_actions.onRecord();
    });
    m_stop = QObject::connect(&state, &AppState::requestStopChanged, &state, [this] {
        if (!m_state || !m_state->requestStop())
            return;
        m_state->setRequestStop(false);
        if (m_actions.onStop)
            m_actions.onStop();
    });
    m_flag = QObject::connect(&state, &AppState::requestFlagChanged, &state, [this] {
        if (!m_state || !m_state->requestFlag())
            return;
        if (m_actions.onFlag)
            m_actions.onFlag();
    });
}

RecordingRequestObservers::~RecordingRequestObservers()
{
    if (m_state)
        m_state->removeRequestTaker();
    QObject::disconnect(m_record);
    QObject::disconnect(m_stop);
    QObject::disconnect(m_flag);
}

}  // namespace corvallet
