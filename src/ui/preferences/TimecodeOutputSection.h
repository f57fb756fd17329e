/*
 * Declares a card that edits the output manager's settings without keeping them: user input goes
 * to the manager, and refresh() brings its values back into the widgets. The interface list lives
 * in state passed in by the caller, and the lister supplies a new list on request.
 */
#pragma once

#include "platform/net/NetworkInterfaces.h"
#include "ui/environment/Environment.h"
#include "ui/kit/State.h"
#include "ui/preferences/PreferenceCard.h"

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace corvallet {

class RefreshCoalescer;
class SegmentedControl;
class StatusDot;
class ToggleSwitch;

// The timecode output settings: which protocols chase the rig during
// playback, scrub bursts, and where network packets go.
class TimecodeOutputSection : public PreferenceCard {
    Q_OBJECT

public:
    using InterfaceLister = std::function<QList<NetworkInterfaceOption>()>;

    // The environment and the interface state are held by reference and must outlive the card.
    TimecodeOutputSection(Environment& env, State<QList<NetworkInterfaceOption>>& interfaces, InterfaceLister listInterfaces,
                          QWidget* parent = nullptr);

    // The universe field's text goes to the output when editing finishes.
    void commitUniverseText();

private:
    void refresh();
    // A trailing QLabel takes the row's spare width, and other trailing widgets keep their size.
    QWidget* namedRow(const QString& name, QWidget* content, QWidget* trailing = nullptr);

    Environment& m_env;
    State<QList<NetworkInterfaceOption>>& m_interfaces;
    InterfaceLister m_listInterfaces;
    StatusDot* m_sendingDot = nullptr;
    QLabel* m_sending = nullptr;
    QLabel* m_waiting = nullptr;
    ToggleSwitch* m_artnet = nullptr;
    ToggleSwitch* m_sacn = nullptr;
    ToggleSwitch* m_mtc = nullptr;
    ToggleSwitch* m_sendOnScrub = nullptr;
    QSpinBox* m_scrubFrames = nullptr;
    QWidget* m_warning = nullptr;
    QLabel* m_warningText = nullptr;
    QWidget* m_network = nullptr;
    SegmentedControl* m_destination = nullptr;
    // The rows are kept separately from their fields so that caption and field hide together.
    QWidget* m_streamRow = nullptr;
    QComboBox* m_stream = nullptr;
    QWidget* m_ipRow = nullptr;
    QLineEdit* m_ip = nullptr;
    QComboBox* m_interface = nullptr;
    QWidget* m_universeRow = nullptr;
    QLineEdit* m_universe = nullptr;
    QLabel* m_statusMessage = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
