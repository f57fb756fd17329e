#pragma once

#include "osc/ProjectOSCSuggestion.h"
#include "ui/projectsettings/ProjectSettingsSheet.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class QMenu;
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
    // Appends the catalogue entry as a new action on "Recording starts".
    void addSuggestion(const ProjectOSCSuggestion& suggestion);
    // The known-target menu's two lists for the cards (configured, seen).
    std::pair<QList<KnownTargets::Choice>, QList<KnownTargets::Choice>> targetChoices() const;
    // Sets the card's host, and its port when the choice has one.
    void chooseTarget(const QUuid& id, const KnownTargets::Choice& choice);
    // Forgets every remembered target of that host (any kind) and saves.
    void forgetTarget(const QString& host);
    // "Sent", or "Blocked: <reason>".
    QString test(const QUuid& id);

    QWidget* card(const QUuid& id) const;
    const QHash<QUuid, QString>& testResults() const { return m_results; }

private:
    ProjectOSCAction* action(const QUuid& id);
    void rebuild();
    QWidget* makeCard(const ProjectOSCAction& action);
    void fillTargetMenu(QMenu* menu, const QUuid& id);
    KnownTargetsStore& store() const;

    ProjectSettingsDraft& m_draft;
    ProjectSettingsSheet::Managers m_managers;
    QVBoxLayout* m_cards = nullptr;
    QHash<QUuid, QString> m_results;
    QHash<QUuid, QWidget*> m_cardWidgets;
};

}  // namespace corvallet
