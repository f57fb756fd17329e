#pragma once

#include "ui/preferences/MediaServerSection.h"

#include <QPointer>

namespace corvallet {

class MilluminManager;

// The Millumin link's card on the "Media Servers" page: its switch, the
// port Millumin's feedback arrives on, Millumin's own address and OSC input
// port, the link's status and last message, and the setup guide. The
// fields hold what is typed; Return stores a field, "Apply & Restart" stores
// both and restarts the link, the switch stores and restarts. The fields are
// filled from the link each time the card comes on screen.
class MilluminPreferencesSection : public MediaServerSection {
    Q_OBJECT

public:
    explicit MilluminPreferencesSection(MilluminManager* manager, QWidget* parent = nullptr);

    static QColor milluminTint() { return QColor::fromRgbF(0.10f, 0.63f, 1.00f); }

protected:
    void refresh() override;

private:
    QPointer<MilluminManager> m_manager;
};

}  // namespace corvallet
