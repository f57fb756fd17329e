#pragma once

#include "ui/preferences/DMXInterfacePicker.h"
#include "ui/preferences/PreferenceCard.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace corvallet {

class DMXRecordTally;
class LocaleNumberField;
class RefreshCoalescer;
class SegmentedControl;
class StatusDot;
class ToggleSwitch;

// The recording tally's card: the recording state sent to the desk on one
// DMX channel, held at 255 or slowly pulsing. Switch, protocol, universe,
// channel, form, and for sACN the interface sent on and the priority; what
// is being sent, and an eight-second test. Every setting is the tally's.
class DMXRecordTallyCard : public PreferenceCard {
    Q_OBJECT

public:
    static constexpr double testSeconds = 8;

    DMXRecordTallyCard(DMXRecordTally& tally, DMXInterfacePicker::Lister interfaces = {}, QWidget* parent = nullptr);

    ToggleSwitch* enableSwitch() const { return m_enable; }
    QWidget* details() const { return m_details; }
    SegmentedControl* protocolPicker() const { return m_protocol; }
    LocaleNumberField* universeField() const { return m_universe; }
    LocaleNumberField* channelField() const { return m_channel; }
    QComboBox* modePicker() const { return m_mode; }
    DMXInterfacePicker* interfacePicker() const { return m_interface; }
    QWidget* priorityRow() const { return m_priorityRow; }
    LocaleNumberField* priorityField() const { return m_priority; }
    StatusDot* statusDot() const { return m_dot; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* testButton() const { return m_test; }
    QLabel* errorLabel() const { return m_error; }

private:
    void refresh();

    DMXRecordTally& m_tally;
    ToggleSwitch* m_enable = nullptr;
    QWidget* m_details = nullptr;
    SegmentedControl* m_protocol = nullptr;
    LocaleNumberField* m_universe = nullptr;
    LocaleNumberField* m_channel = nullptr;
    QComboBox* m_mode = nullptr;
    DMXInterfacePicker* m_interface = nullptr;
    QWidget* m_priorityRow = nullptr;
    LocaleNumberField* m_priority = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_test = nullptr;
    QLabel* m_error = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
