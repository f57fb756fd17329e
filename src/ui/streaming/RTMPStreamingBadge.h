#pragma once

#include "ui/kit/DotBadge.h"

#include <QPointer>

namespace corvallet {

class RTMPStreamingManager;

// The small "RTMP" badge of the live recording screen, the companion of the
// NDI send badge: a red dot and "RTMP" in white on black at 60 % in a
// capsule. It shows itself only while the manager it follows publishes.
class RTMPStreamingBadge : public DotBadge {
    Q_OBJECT

public:
    explicit RTMPStreamingBadge(QWidget* parent = nullptr);

    // Shown while `manager` streams; none hides it.
    void follow(RTMPStreamingManager* manager);

private:
    void apply();

    QPointer<RTMPStreamingManager> m_manager;
    QMetaObject::Connection m_connection;
};

}  // namespace corvallet
