#pragma once

#include "ui/environment/Environment.h"

#include <QWidget>

namespace corvallet {

class TrackingReceiverCard;

// The settings page for position tracking: a card for the PosiStageNet
// receiver and one for the RTTrP receiver, each shown only when the
// application has that receiver.
class TrackingPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabTitle() { return QStringLiteral("Tracking"); }
    static QString tabSymbol() { return QStringLiteral("scope"); }

    explicit TrackingPreferencesTab(const Environment& env, QWidget* parent = nullptr);

    TrackingReceiverCard* psnCard() const { return m_psn; }
    TrackingReceiverCard* rttrpCard() const { return m_rttrp; }

private:
    TrackingReceiverCard* m_psn = nullptr;
    TrackingReceiverCard* m_rttrp = nullptr;
};

}  // namespace corvallet
