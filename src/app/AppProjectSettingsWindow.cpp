#include "app/AppProjectSettingsWindow.h"

#include "app/AppManagers.h"
#include "app/AppWiringShowChat.h"
#include "cloudnotes/NotesCloudClient.h"
#include "project/ProjectManager.h"
#include "ui/projectstats/ProjectStatisticsView.h"
#include "ui/kit/WindowRegistry.h"
#include "ui/notes/ProjectDepartmentRows.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// What Save keeps: a name or glyph that is blank is the department's default
// and is not stored; a colour is kept as chosen.
QMap<QString, QString> projectSettingsNonBlank(const QMap<QString, QString>& staged)
{
    QMap<QString, QString> kept;
    for (auto it = staged.begin(); it != staged.end(); ++it)
        if (!it.value().trimmed().isEmpty())
            kept.insert(it.key(), it.value().trimmed());
    return kept;
}

}  // namespace

void registerProjectSettingsWindow(WindowRegistry& registry, AppManagers& managers)
{
    QPointer<ProjectManager> project(&managers.projectManager());
    QPointer<WindowRegistry> windows(&registry);
    QPointer<NotesCloudClient> cloud(&managers.notesCloudClient());
    registry.registerWindow(QStringLiteral("project-settings"), [project, windows, cloud]() -> QWidget* {
        auto* window = new QWidget;
        window->setObjectName(QStringLiteral("projectSettings"));
        auto* column = new QVBoxLayout(window);
        column->setContentsMargins(24, 24, 24, 16);
        auto* scroll = new QScrollArea(window);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* rows = new ProjectDepartmentRows;
        scroll->setWidget(rows);
        scroll->setMinimumSize(620, 480);
        // The departments, and the statistics page (it owns its loader and
        // reads only while it is the tab on screen).
        auto* tabs = new QTabWidget(window);
        tabs->setObjectName(QStringLiteral("projectSettingsTabs"));
        tabs->addTab(scroll, QStringLiteral("Departments"));
        tabs->addTab(new ProjectStatisticsView(project, cloud), QStringLiteral("Statistics"));
        if (project)
            addShowChatSettingsTab(*tabs, *project);
        column->addWidget(tabs);
        if (project) {
            ProjectDepartmentRows::Edits staged;
            staged.colors = project->departmentColors();
            staged.labels = project->departmentLabels();
            staged.icons = project->departmentIcons();
            rows->setEdits(staged);
        }
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
        auto* save = new QPushButton(QStringLiteral("Save"), window);
        save->setObjectName(QStringLiteral("projectSettingsSave"));
        save->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(save);
        column->addLayout(buttons);
        QObject::connect(cancel, &QPushButton::clicked, window, [windows] {
            if (windows)
                windows->close(QStringLiteral("project-settings"));
        });
        QObject::connect(save, &QPushButton::clicked, window, [project, windows, rows] {
            if (project) {
                const ProjectDepartmentRows::Edits& edits = rows->edits();
                project->setDepartmentColors(edits.colors);
                project->setDepartmentLabels(projectSettingsNonBlank(edits.labels));
                project->setDepartmentIcons(projectSettingsNonBlank(edits.icons));
            }
            if (windows)
                windows->close(QStringLiteral("project-settings"));
        });
        return window;
    });
}

}  // namespace corvallet
