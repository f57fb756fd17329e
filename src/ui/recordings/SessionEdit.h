#pragma once

#include "project/SessionDetail.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QObject;

namespace corvallet {

class ProjectManager;

// Menu contents a library row or header hands to its context menu: the
// actions in order (separators as separator actions), made for `owner`.
using LibraryMenuItems = std::function<QList<QAction*>(QObject* owner)>;

// Which field of a session an edit sheet changes.
enum class SessionEditField { title, note };

// Everything needed to edit one session: its default title (the field's
// placeholder), its stored detail when the menu was opened, the action that
// stores an edited detail, and further menu items for the session (moving
// and removing it), if any.
struct SessionEdit {
    QString fallbackTitle;
    std::optional<SessionDetail> detail;
    std::function<void(const std::optional<SessionDetail>&)> save;
    LibraryMenuItems menu;

    // The edit of a project session: the stored detail now, saved through
    // the project (which trims, drops blanks and marks the project changed
    // only when the table changes).
    static SessionEdit of(ProjectManager& project, const QString& sessionKey, const QString& fallbackTitle,
                          LibraryMenuItems menu = {});
};

// Which field of a take an edit sheet changes.
enum class TakeEditField { label, note };

// A take's label and note when the menu was opened, and the action that
// stores both (the store trims and drops blanks).
struct TakeEdit {
    std::optional<QString> label;
    std::optional<QString> note;
    std::function<void(const std::optional<QString>& label, const std::optional<QString>& note)> save;

    // The edit of a project take (empty values when the take is gone; its
    // save then changes nothing).
    static TakeEdit of(ProjectManager& project, const QUuid& recordingID);
};

}  // namespace corvallet
