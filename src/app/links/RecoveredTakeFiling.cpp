/*
 * Decides where a recovered take is listed: at once in the open project, later when its own
 * project is opened, or not in a project at all. file() makes the choice and queues postponed
 * takes, and fileWaiting() goes through that queue whenever the project URL changes. The queue is
 * held in this object, so takes still waiting when it is destroyed are not filed by it.
 */
#include "app/links/RecoveredTakeFiling.h"

#include "appstate/AppState.h"
#include "log/AppLog.h"
#include "project/ProjectManager.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace corvallet {

namespace {

const QString kRecoveredTakeCategory = QStringLiteral("recording");

// Makes two spellings of one path compare equal: /shows/a/../b and /shows/b give the same key.
// Symbolic links are not resolved and letter case is kept.
QString recoveredShowKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

RecoveredTakeFiling::RecoveredTakeFiling(ProjectManager& project, AppState& state, QObject* parent)
    : QObject(parent), m_project(project), m_state(state)
{
}

RecoveredTakeFiling::~RecoveredTakeFiling()
{
    QObject::disconnect(m_opened);
}

// No project given matches the state of having no local file open; an open URL that is not a local
// file counts as none.
bool RecoveredTakeFiling::isOpen(const std::optional<QString>& project) const
{
    const std::optional<QUrl>& open = m_project.projectURL();
    const bool openHasFile = open && open->isLocalFile();
    if (!project)
        return !openHasFile;
    return openHasFile && recoveredShowKey(open->toLocalFile()) == recoveredShowKey(*project);
}

void RecoveredTakeFiling::file(const QString& take, bool projectKnown, const std::optional<QString>& project)
{
    // With its origin unknown, the take goes to whatever show is open now, under that show's name.
    if (!projectKnown) {
        add(take, m_state.showName());
        return;
    }
    if (isOpen(project)) {
        add(take, std::nullopt);
        return;
    }
    const QString name = QFileInfo(take).fileName();
    if (!project) {
        // Its show was never saved to a file: no show opened later is it.
        applog::info(kRecoveredTakeCategory,
                     QStringLiteral("The recovered take %1 was recorded with no show file open: it is listed in the "
                                    "library only.")
                         .arg(name));
        return;
    }
    applog::info(kRecoveredTakeCategory,
                 QStringLiteral("The recovered take %1 belongs to %2: it is listed there when that show is opened.")
                     .arg(name, QFileInfo(*project).fileName()));
    m_waiting.append(Waiting{take, project});
    // One connection serves the whole queue; a second would run fileWaiting() twice for each
    // change.
    if (!m_opened)
        m_opened = connect(&m_project, &ProjectManager::projectURLChanged, this, [this] { fileWaiting(); });
}

void RecoveredTakeFiling::fileWaiting()
{
    QList<Waiting> still;
    for (const Waiting& waiting : std::as_const(m_waiting)) {
        if (isOpen(waiting.project))
            add(waiting.take, std::nullopt);
        else
            still.append(waiting);
    }
    m_waiting = still;
    if (m_waiting.isEmpty()) {
        // Nothing is left to wait for, so URL changes are no longer followed; the emptied handle
        // lets file() connect again for a later take.
        QObject::disconnect(m_opened);
        m_opened = {};
    }
}

void RecoveredTakeFiling::add(const QString& take, const std::optional<QString>& projectName)
{
    m_project.addRecordingFile(QUrl::fromLocalFile(take), QFileInfo(take).fileName(), projectName, false);
}

}  // namespace corvallet
