#pragma once

#include "log/AppNotice.h"

#include <QPointer>
#include <QWidget>

namespace corvallet {

class AlertCenter;

// The buttons of one notice, in rows that wrap (the kit's FlowLayout, 8 points
// apart): "OK" when it has no actions, else one
// per action in order (prominent actions drawn in the accent colour). A press
// runs the action, then closes the notice in the centre, whatever the action
// did. Compact buttons (banners) are small and have no default key; regular
// ones (cards) make "OK" the default button.
class NoticeButtons : public QWidget {
    Q_OBJECT

public:
    NoticeButtons(const AppNotice& notice, AlertCenter& center, bool compact, QWidget* parent = nullptr);

private:
    QPointer<AlertCenter> m_center;
};

}  // namespace corvallet
