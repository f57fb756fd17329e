#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/PreferenceCard.h"

class QLabel;

namespace corvallet {

class RefreshCoalescer;
class SourceStatusRow;
class ToggleSwitch;

// The disguise card: timecode from the disguise link's position feedback,
// switchable only while the link itself is on.
class DisguiseTimecodeCard : public PreferenceCard {
    Q_OBJECT

public:
    explicit DisguiseTimecodeCard(Environment& env, QWidget* parent = nullptr);

private:
    void refresh();

    Environment& m_env;
    ToggleSwitch* m_switch = nullptr;
    QLabel* m_linkedNote = nullptr;
    QLabel* m_unlinkedNote = nullptr;
    SourceStatusRow* m_status = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
