/*
 * Fills a menu with the cameras and NDI sources it is handed, and turns a pick into a change of
 * the widget's picture source. A triggered entry goes through the field binding: first the write,
 * then the mark that something changed. The menu's ticks and the title text are both worked out
 * from the widget's stored source kind and identifier.
 */
#include "ui/overlaylayouts/PiPSourceMenu.h"

#include "ui/kit/SymbolIcon.h"
#include "ui/overlaylayouts/WidgetFieldBinding.h"

#include <QMenu>

namespace corvallet {

void PiPSourceMenu::chooseCamera(WidgetFieldBinding& binding, const QString& uniqueID)
{
    // Kind, device and the emptied NDI name change in one write, so a widget switched from NDI
    // keeps no leftover name.
    binding.writeDirect([&](OverlayWidgetConfig& w) {
        w.pipSource = PiPSource::camera;
        w.pipDeviceID = uniqueID;
        w.pipNDIName.clear();
    });
    binding.markChanged();
}

void PiPSourceMenu::chooseNDI(WidgetFieldBinding& binding, const QString& name)
{
    binding.writeDirect([&](OverlayWidgetConfig& w) {
        w.pipSource = PiPSource::ndi;
        w.pipNDIName = name;
        w.pipDeviceID.clear();
    });
    binding.markChanged();
}

// The entries hold the binding by reference, so it must outlive them. Ticks reflect the widget as
// passed in; a stored source absent from the lists gets no entry, hence no tick.
void PiPSourceMenu::fill(QMenu& menu, const OverlayWidgetConfig& widget, const QList<Camera>& cameras,
                         const QStringList& ndiSources, WidgetFieldBinding& binding)
{
    // Drops the entries of an earlier fill, so refilling the same menu does not duplicate them.
    menu.clear();
    const QColor tint = menu.palette().color(QPalette::Text);
    menu.addSection(QStringLiteral("Cameras"));
    if (cameras.isEmpty())
        menu.addAction(QStringLiteral("No cameras found"))->setEnabled(false);
    for (const Camera& camera : cameras) {
        const bool chosen = widget.pipSource == PiPSource::camera && widget.pipDeviceID == camera.uniqueID;
        QAction* action = menu.addAction(SymbolIcon::icon(chosen ? QStringLiteral("checkmark") : QStringLiteral("video"), tint),
                                         camera.localizedName);
        action->setCheckable(true);
        action->setChecked(chosen);
        // Copied because the handler runs after this loop, when the caller's list may be gone.
        const QString id = camera.uniqueID;
        QObject::connect(action, &QAction::triggered, &menu, [&binding, id] { chooseCamera(binding, id); });
    }
    menu.addSection(QStringLiteral("NDI Sources"));
    if (ndiSources.isEmpty())
        menu.addAction(QStringLiteral("No NDI sources found"))->setEnabled(false);
    for (const QString& name : ndiSources) {
        const bool chosen = widget.pipSource == PiPSource::ndi && widget.pipNDIName == name;
        QAction* action = menu.addAction(
            SymbolIcon::icon(chosen ? QStringLiteral("checkmark") : QStringLiteral("dot.radiowaves.left.and.right"), tint), name);
        action->setCheckable(true);
        action->setChecked(chosen);
        QObject::connect(action, &QAction::triggered, &menu, [&binding, name] { chooseNDI(binding, name); });
    }
}

QString pipSourceTitle(const OverlayWidgetConfig& widget, const QList<PiPSourceMenu::Camera>& cameras)
{
    // An NDI name is shown as stored, without checking whether the source is present.
    if (widget.pipSource == PiPSource::ndi && !widget.pipNDIName.isEmpty())
        return widget.pipNDIName;
    if (widget.pipSource == PiPSource::camera && !widget.pipDeviceID.isEmpty()) {
        for (const PiPSourceMenu::Camera& camera : cameras) {
            if (camera.uniqueID == widget.pipDeviceID)
                return camera.localizedName;
        }
        // An identifier is stored but matches no listed camera, so the choice still shows as made.
        return QStringLiteral("Camera (not connected)");
    }
    return QStringLiteral("Select camera source");
}

}  // namespace corvallet
