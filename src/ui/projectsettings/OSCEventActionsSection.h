#pragma once

#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace corvallet {

// The Consoles tab's SEND OSC ON EVENTS: one card per staged OSC event
// action (switch, event, label, Test, remove; host, port, address; the
// arguments; delay and the last Test result). Fields write the staged action
// with their id; Test sends the card's action once through the event router
// and its output gate.
class OSCEventActionsSection : public QWidget {
    Q_OBJECT
public:
    OSCEventActionsSection(ProjectSettingsDraft& draft, const ProjectSettingsSheet::Managers& managers,
                           QWidget* parent = nullptr);

    // "Switch to Playback tab", ...
    static QString eventLabel(ProjectOSCEvent event);

    void addAction();
    void removeAction(const QUuid& id);
    void addArgument(const QUuid& action);
    void removeArgument(const QUuid& action, const QUuid& argument);
    // "Sent", or "Blocked: <reason>".
    QString test(const QUuid& id);

    QWidget* card(const QUuid& id) const;
    const QHash<QUuid, QString>& testResults() const { return m_results; }

private:
    ProjectOSCAction* action(const QUuid& id);
    void rebuild();
    QWidget* makeCard(const ProjectOSCAction& action);

    ProjectSettingsDraft& m_draft;
    ProjectSettingsSheet::Managers m_managers;
    QVBoxLayout* m_cards = nullptr;
    QHash<QUuid, QString> m_results;
    QHash<QUuid, QWidget*> m_cardWidgets;
};

}  // namespace corvallet
