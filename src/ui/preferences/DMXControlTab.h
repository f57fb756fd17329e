#pragma once

#include "ui/preferences/DMXInterfacePicker.h"

#include <QWidget>

namespace corvallet {

class DMXRecordTally;
class DMXRecordTallyCard;
class DMXRecordTrigger;
class DMXRecordTriggerCard;

// The DMX tab of the Control category: the record trigger's card above the
// recording tally's, in one scrolling column. Either link may be missing.
class DMXControlTab : public QWidget {
    Q_OBJECT

public:
    DMXControlTab(DMXRecordTrigger* trigger, DMXRecordTally* tally, DMXInterfacePicker::Lister interfaces = {},
                  QWidget* parent = nullptr);

    DMXRecordTriggerCard* triggerCard() const { return m_trigger; }
    DMXRecordTallyCard* tallyCard() const { return m_tally; }

private:
    DMXRecordTriggerCard* m_trigger = nullptr;
    DMXRecordTallyCard* m_tally = nullptr;
};

}  // namespace corvallet
