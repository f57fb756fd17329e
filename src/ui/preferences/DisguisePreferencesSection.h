#pragma once

#include "ui/preferences/MediaServerSection.h"

#include <QPointer>

class QCheckBox;

namespace corvallet {

class DisguiseManager;
class HeartbeatDot;
class NetworkTimecodeManager;
class Scheduler;

// The disguise link's card on the "Media Servers" page: the switch and a
// heart beating with disguise's heartbeats, the listen port, disguise's
// address and OSC input port, the use of disguise's timecode as a source
// (with the timecode it sends), the address the section label is taken
// from, the status line and the setup guide.
class DisguisePreferencesSection : public MediaServerSection {
    Q_OBJECT

public:
    DisguisePreferencesSection(DisguiseManager* manager, NetworkTimecodeManager* timecode, Scheduler* scheduler = nullptr,
                               QWidget* parent = nullptr);

    QLineEdit* labelAddressField() const { return m_labelAddress; }
    QCheckBox* timecodeCheck() const { return m_timecodeCheck; }
    QLabel* timecodeLine() const { return m_timecodeLine; }
    HeartbeatDot* heartbeat() const { return m_heart; }

protected:
    void refresh() override;

private:

    QPointer<DisguiseManager> m_manager;
    QPointer<NetworkTimecodeManager> m_timecode;
    HeartbeatDot* m_heart = nullptr;
    QCheckBox* m_timecodeCheck = nullptr;
    QLabel* m_timecodeLine = nullptr;
    QLineEdit* m_labelAddress = nullptr;
};

}  // namespace corvallet
