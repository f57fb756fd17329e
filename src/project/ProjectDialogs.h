#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvallet {

// The panels and modal alerts of the project manager. The interface installs
// one whose alerts run through the dialog tracker; tests install their own.
// Without one, panels answer "cancelled", the other-station question
// "Cancel", and warnings are not shown.
class ProjectDialogs {
public:
    enum class OtherStationChoice { saveAs, overwrite, cancel };
    virtual ~ProjectDialogs() = default;
    // An open panel for one file (no folders) with one of `extensions`,
    // prompt "Open".
    virtual std::optional<QUrl> chooseProjectToOpen(const QStringList& extensions) = 0;
    // A save panel for `extension` files proposing `proposedName`; it may
    // create folders.
    virtual std::optional<QUrl> chooseSaveLocation(const QString& proposedName, const QString& extension) = 0;
    // A warning alert with the buttons "Save As…" (default), "Overwrite" and "Cancel".
    virtual OtherStationChoice askOtherStationChange(const QString& message, const QString& informativeText) = 0;
    // A warning alert with one OK button.
    virtual void showWarning(const QString& message, const QString& informativeText) = 0;
};

}  // namespace corvallet
