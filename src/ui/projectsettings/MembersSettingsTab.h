#pragma once

#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QWidget>

namespace corvallet {

class MemberRightsPanel;

// The Members tab: the cloud show's members and their rights.
class MembersSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit MembersSettingsTab(const ProjectSettingsSheet::Managers& managers, QWidget* parent = nullptr);
    MemberRightsPanel* panel() const { return m_panel; }

private:
    MemberRightsPanel* m_panel = nullptr;
};

}  // namespace corvallet
