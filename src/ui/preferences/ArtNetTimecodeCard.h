#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/PreferenceCard.h"

class QComboBox;
class QLabel;

namespace corvallet {

class RefreshCoalescer;
class SourceStatusRow;
class ToggleSwitch;

// The Art-Net card: the switch, what the listener hears and from whom, and
// the Stream ID to follow.
class ArtNetTimecodeCard : public PreferenceCard {
    Q_OBJECT

public:
    explicit ArtNetTimecodeCard(Environment& env, QWidget* parent = nullptr);

private:
    void refresh();

    Environment& m_env;
    ToggleSwitch* m_switch = nullptr;
    QWidget* m_details = nullptr;
    SourceStatusRow* m_status = nullptr;
    QComboBox* m_stream = nullptr;
    QLabel* m_heard = nullptr;
    QLabel* m_error = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
