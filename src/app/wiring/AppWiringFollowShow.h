#pragma once

#include <QList>
#include <QMetaObject>

namespace corvallet {

class AppManagers;
class AppOutputGate;

// Follow Show and the interval skip on the running application: every
// published playhead change of the player runs the Follow Show tick and then
// the interval skip, with the same time, whichever view shows the picture
// (Follow Show fires in the full-screen picture too; the interval skip does
// not run there). Follow Show asks the application's output gate before each
// send; the console output and each media-server link ask it again. Opening
// another recording or closing the take turns Follow Show off until the
// operator confirms again, and so does leaving the playback screen for
// another mode: the player is paused only for live mode, and in director mode
// it plays on with nobody watching what it fires.
// Holds the connections it makes on the player and the state;
// unwireFollowShow() (and the destructor's owner) takes them back.
class FollowShowWiring {
public:
    explicit FollowShowWiring(AppManagers& managers) : m_managers(managers) {}

    // Replaces the links of an earlier wiring; `gate` decides each send.
    void wireFollowShow(AppOutputGate& gate);
    void unwireFollowShow();

private:
    AppManagers& m_managers;
    QList<QMetaObject::Connection> m_followShowConnections;
};

}  // namespace corvallet
