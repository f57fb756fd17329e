#pragma once

#include "project/ProjectDialogs.h"

namespace corvallet {

// The project manager's panels and alerts as the interface shows them: the
// kit's file panels, and modal alerts run through the dialog tracker so a
// stall names the alert behind it.
class AppProjectDialogs : public ProjectDialogs {
public:
    std::optional<QUrl> chooseProjectToOpen(const QStringList& extensions) override;
    std::optional<QUrl> chooseSaveLocation(const QString& proposedName, const QString& extension) override;
    OtherStationChoice askOtherStationChange(const QString& message, const QString& informativeText) override;
    void showWarning(const QString& message, const QString& informativeText) override;
};

}  // namespace corvallet
