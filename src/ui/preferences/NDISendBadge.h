#pragma once

#include "ui/kit/DotBadge.h"

#include <QPointer>

namespace corvallet {

class NDISendManager;

// The small "NDI" badge of the live recording screen: a cyan dot and "NDI"
// in white on black at 60 % in a capsule. It shows itself only while the
// sender it follows is sending.
class NDISendBadge : public DotBadge {
    Q_OBJECT

public:
    explicit NDISendBadge(QWidget* parent = nullptr);

    // Shown while `sender` sends; none hides it.
    void follow(NDISendManager* sender);

    // The live screen's badge column (right-aligned, 4 apart, 12 above and 16
    // to the right) shows while RTMP streams or the sender sends; this badge
    // only while the sender sends.
    static bool showsColumn(bool rtmpStreaming, bool ndiSending) { return rtmpStreaming || ndiSending; }
    static bool showsBadge(bool ndiSending) { return ndiSending; }

private:
    void apply();

    QPointer<NDISendManager> m_sender;
    QMetaObject::Connection m_connection;
};

}  // namespace corvallet
