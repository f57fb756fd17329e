#pragma once

#include "ui/exportsheets/CueListExportSheet.h"

#include <QPointer>
#include <QToolButton>

namespace corvallet {

class CueManager;
class UserDefaults;

// The small export button in the cuepoint lane's header: opens the cue list
// export sheet for the open recording's cuepoints and hands its choice to the
// cue manager's cuepoint export (which asks where to write).
class CuepointExportMenu : public QToolButton {
    Q_OBJECT

public:
    CuepointExportMenu(CueManager& cues, UserDefaults& defaults, QWidget* parent = nullptr);

    bool choosing() const { return m_sheet != nullptr; }
    CueListExportSheet* sheet() const { return m_sheet; }
    void choose();

private:
    CueManager& m_cues;
    UserDefaults& m_defaults;
    QPointer<CueListExportSheet> m_sheet;
};

}  // namespace corvallet
