#pragma once

#include "project/SessionDetail.h"

#include <QString>
#include <QUuid>

#include <optional>

class QWidget;

namespace corvallet {

class LibraryFieldSheet;
class ProjectManager;

// The session and take edit sheets of the library: a session's title or
// note, a take's label or note. Each edits one field; the other field is
// passed on unchanged from when the sheet opened. Library only: no file on
// disk is renamed.
class LibrarySessionEdits {
public:
    LibrarySessionEdits() = delete;

    enum class SessionField { title, note };
    enum class TakeField { label, note };

    static LibraryFieldSheet* sessionSheet(ProjectManager& project, const QString& sessionKey,
                                           const QString& fallbackTitle, SessionField field, QWidget* parent);
    static LibraryFieldSheet* takeSheet(ProjectManager& project, const QUuid& recordingID, TakeField field,
                                        QWidget* parent);
};

}  // namespace corvallet
