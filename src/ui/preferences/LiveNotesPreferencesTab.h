#pragma once

#include "ui/preferences/LiveNotesPreferencesLocalSubTab.h"

#include <QPointer>
#include <QWidget>

namespace corvallet {

class ProjectManager;

// The "Live Notes" tab of the preferences: a card pointing to the cloud live
// notes (configured per show in the project settings) above the local live
// notes server's form. It keeps no setting of its own.
class LiveNotesPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString tabTitle() { return QStringLiteral("Live Notes"); }
    static QString tabSymbol() { return QStringLiteral("note.text"); }
    static QString tabIdentifier() { return QStringLiteral("NotesServer"); }
    static QString searchWords()
    {
        return QStringLiteral("notes server web phone lan pin comments cloud code show team members rights roles "
                              "departments approve drafts qr connection guide stage pin email join snapshots");
    }

    LiveNotesPreferencesTab(ProjectManager* project, NotesServer& server,
                            LiveNotesLocalSubTab::Services services = {}, QWidget* parent = nullptr);

    // Names the Cloud tab, then asks for the project settings.
    void openCloudProjectSettings();
    LiveNotesLocalSubTab* localSubTab() const { return m_local; }

private:
    QPointer<ProjectManager> m_project;
    LiveNotesLocalSubTab* m_local = nullptr;
};

}  // namespace corvallet
