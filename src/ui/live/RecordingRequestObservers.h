#pragma once

#include <QMetaObject>
#include <QPointer>

#include <functional>

namespace corvallet {

class AppState;

// Where a record, stop or flag request of the whole application enters the
// live screen: the one-shot flags of AppState are watched, each request is
// taken up the moment it is raised (record and stop set their flag back to
// false before acting; the flag action clears its own flag), and the screen's
// action runs. Acts only on later changes, never on a flag found raised when
// the observers are made. Main thread.
class RecordingRequestObservers {
public:
    struct Actions {
        std::function<void()> onRecord;
        std::function<void()> onStop;
        std::function<void()> onFlag;
    };

    RecordingRequestObservers(AppState& state, Actions actions);
    ~RecordingRequestObservers();
    RecordingRequestObservers(const RecordingRequestObservers&) = delete;
    RecordingRequestObservers& operator=(const RecordingRequestObservers&) = delete;

private:
    QPointer<AppState> m_state;
    Actions m_actions;
    QMetaObject::Connection m_record;
    QMetaObject::Connection m_stop;
    QMetaObject::Connection m_flag;
};

}  // namespace corvallet
