#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/PreferenceCard.h"

namespace corvallet {

class RefreshCoalescer;
class SourceStatusRow;
class ToggleSwitch;

// The NDI card: timecode written into the frames of the NDI source.
class NDITimecodeCard : public PreferenceCard {
    Q_OBJECT

public:
    explicit NDITimecodeCard(Environment& env, QWidget* parent = nullptr);

private:
    void refresh();

    Environment& m_env;
    ToggleSwitch* m_switch = nullptr;
    SourceStatusRow* m_status = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
