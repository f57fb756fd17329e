#pragma once

#include "platform/net/NetworkInterfaces.h"
#include "ui/environment/Environment.h"
#include "ui/kit/State.h"
#include "ui/preferences/PreferenceCard.h"

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace corvallet {

class RefreshCoalescer;
class SourceStatusRow;
class ToggleSwitch;

// The sACN card: the switch, the universe (stored when the field loses
// focus), the listener's status and the interface that receives multicast.
class SACNTimecodeCard : public PreferenceCard {
    Q_OBJECT

public:
    using InterfaceLister = std::function<QList<NetworkInterfaceOption>()>;

    // The universe text and the interface list are the tab's; both outlive the card.
    SACNTimecodeCard(Environment& env, State<QString>& universeText, State<QList<NetworkInterfaceOption>>& interfaces,
                     InterfaceLister listInterfaces, QWidget* parent = nullptr);

    // Stores a usable universe, or puts the one in force back in the field.
    void commitUniverseText();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    Environment& m_env;
    State<QString>& m_universeText;
    State<QList<NetworkInterfaceOption>>& m_interfaces;
    InterfaceLister m_listInterfaces;
    ToggleSwitch* m_switch = nullptr;
    QWidget* m_details = nullptr;
    QLineEdit* m_universe = nullptr;
    SourceStatusRow* m_status = nullptr;
    QLabel* m_error = nullptr;
    QComboBox* m_interface = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
