/*
 * Fills the tab's column with one MemberRightsPanel built from the cloud and appState managers;
 * the tab adds no logic of its own and keeps only the panel pointer.
 */
#include "ui/projectsettings/MembersSettingsTab.h"

#include "appstate/AppState.h"
#include "ui/director/MemberRightsPanel.h"
#include "ui/kit/SettingsTabLook.h"

#include <QVBoxLayout>

namespace corvallet {

MembersSettingsTab::MembersSettingsTab(const ProjectSettingsSheet::Managers& managers, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("membersSettingsTab"));
    QVBoxLayout* column = SettingsTabLook::tabColumn(this);
    m_panel = new MemberRightsPanel(managers.cloud, managers.appState, this);
    column->addWidget(m_panel);
}

}  // namespace corvallet
