#pragma once

#include "ui/preferences/DMXInterfacePicker.h"
#include "ui/preferences/PreferenceCard.h"

class QLabel;

namespace corvallet {

class DMXRecordTrigger;
class LocaleNumberField;
class RefreshCoalescer;
class SegmentedControl;
class StatusDot;
class ToggleSwitch;

// The DMX record trigger's card: a lighting desk rolls and stops takes
// through one control channel over sACN or Art-Net. Switch, protocol,
// universe, channel and (for sACN) the interface listened on; the level
// rule; and live what arrives: listening or not, the channel's level and
// whether it means record or stop now. Every setting is the trigger's.
class DMXRecordTriggerCard : public PreferenceCard {
    Q_OBJECT

public:
    DMXRecordTriggerCard(DMXRecordTrigger& trigger, DMXInterfacePicker::Lister interfaces = {}, QWidget* parent = nullptr);

    ToggleSwitch* enableSwitch() const { return m_enable; }
    QWidget* details() const { return m_details; }
    SegmentedControl* protocolPicker() const { return m_protocol; }
    LocaleNumberField* universeField() const { return m_universe; }
    LocaleNumberField* channelField() const { return m_channel; }
    DMXInterfacePicker* interfacePicker() const { return m_interface; }
    StatusDot* statusDot() const { return m_dot; }
    QLabel* statusLabel() const { return m_status; }
    QLabel* levelLabel() const { return m_level; }
    QLabel* commandLabel() const { return m_command; }
    QLabel* errorLabel() const { return m_error; }
    QLabel* protocolNote() const { return m_note; }

private:
    void refresh();

    DMXRecordTrigger& m_trigger;
    ToggleSwitch* m_enable = nullptr;
    QWidget* m_details = nullptr;
    SegmentedControl* m_protocol = nullptr;
    LocaleNumberField* m_universe = nullptr;
    LocaleNumberField* m_channel = nullptr;
    DMXInterfacePicker* m_interface = nullptr;
    StatusDot* m_dot = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_level = nullptr;
    QLabel* m_command = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_note = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
