#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/PreferenceCard.h"

namespace corvallet {

class RefreshCoalescer;
class SourceStatusRow;
class ToggleSwitch;

// The MIDI Timecode card: MTC quarter frames from any MIDI source.
class MTCInputCard : public PreferenceCard {
    Q_OBJECT

public:
    explicit MTCInputCard(Environment& env, QWidget* parent = nullptr);

private:
    void refresh();

    Environment& m_env;
    ToggleSwitch* m_switch = nullptr;
    QWidget* m_details = nullptr;
    SourceStatusRow* m_status = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
