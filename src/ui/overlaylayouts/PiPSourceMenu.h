#pragma once

#include "overlays/OverlayWidgetConfig.h"

#include <QList>
#include <QString>

#include <functional>

class QMenu;

namespace corvallet {

class WidgetFieldBinding;

// The video feed widget's source menu: the cameras, then the NDI sources, as
// their managers list them, the chosen one checked. A choice stores the
// source kind with its camera ID or NDI name (the other emptied).
struct PiPSourceMenu {
    struct Camera {
        QString uniqueID;
        QString localizedName;
    };

    // Fills `menu` for `widget`; a choice writes through `binding`.
    static void fill(QMenu& menu, const OverlayWidgetConfig& widget, const QList<Camera>& cameras,
                     const QStringList& ndiSources, WidgetFieldBinding& binding);
    static void chooseCamera(WidgetFieldBinding& binding, const QString& uniqueID);
    static void chooseNDI(WidgetFieldBinding& binding, const QString& name);
};

// The menu button's text: the NDI name, the camera's name ("Camera (not
// connected)" when it is not listed), else "Select camera source".
QString pipSourceTitle(const OverlayWidgetConfig& widget, const QList<PiPSourceMenu::Camera>& cameras);

}  // namespace corvallet
