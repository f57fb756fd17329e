/*
 * Sets the frameless, topmost window's flags and starting size; its content is added by
 * RackPanelWindowController.
 */
#include "ui/stagedisplay/RackPanelWindow.h"

namespace corvallet {

RackPanelWindow::RackPanelWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    setWindowTitle(QStringLiteral("Rack Panel"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    // Matches RackDisplayView's canvas until the controller's show() sets the target screen's
    // frame.
    resize(1280, 400);
}

}  // namespace corvallet
