/*
 * Switches the trainer window between its normal look and a borderless black cover of its screen,
 * and back. enter() stores the window's geometry, flags, palette and auto-fill setting in one
 * process-wide state before changing them, and exit() writes them back and clears the mode. Both
 * look the window up afresh through trainerWindow() rather than keeping a pointer to it.
 */
#include "ui/trainer/TrainerFullScreen.h"

#include "log/AppLogManager.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace corvallet {

namespace {

struct FullScreenState {
    bool on = false;
    std::optional<QRect> frame;
    Qt::WindowFlags flags;
    QPalette palette;
    bool autoFill = false;
};

// Built on the first call, so the QPalette member is not created during static initialisation.
FullScreenState& state()
{
    static FullScreenState s;
    return s;
}

}  // namespace

QWidget* TrainerFullScreen::trainerWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // A widget without this property yields an empty string and is passed over. Hidden windows
        // are in the list too, which is why enter() and exit() check visibility.
        const QString id = widget->property("corvallet.windowId").toString();
        if (!id.isEmpty() && id.contains(QStringLiteral("show-calling-trainer")))
            return widget;
    }
    return nullptr;
}

bool TrainerFullScreen::isOn()
{
    return state().on;
}

std::optional<QRect> TrainerFullScreen::savedFrame()
{
    return state().frame;
}

void TrainerFullScreen::enter()
{
    FullScreenState& s = state();
    // A second enter() must stop here, or the full-screen geometry and flags would overwrite the
    // saved normal ones.
    if (s.on)
        return;
    QWidget* window = trainerWindow();
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    s.frame = window->geometry();
    s.flags = window->windowFlags();
    s.palette = window->palette();
    s.autoFill = window->autoFillBackground();
    // Read before setWindowFlags(), which hides the window; without the later show() a visible
    // trainer would vanish.
    const bool visible = window->isVisible();
    window->setWindowFlags(s.flags | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    QPalette black = window->palette();
    black.setColor(QPalette::Window, Qt::black);
    window->setPalette(black);
    window->setAutoFillBackground(true);
    const QRect whole = screen->geometry();
    window->setGeometry(whole);
    if (visible)
        window->show();
    window->raise();
    window->activateWindow();
    s.on = true;
    AppLogManager::shared().info(QStringLiteral("calling"), QStringLiteral("Trainer full screen on %1\u00d7%2")
                                                                .arg(whole.width())
                                                                .arg(whole.height()));
}

void TrainerFullScreen::exit()
{
    FullScreenState& s = state();
    if (!s.on)
        return;
    QWidget* window = trainerWindow();
    if (!window)
        return;
    const bool visible = window->isVisible();
    // Flags go back before the geometry, so the saved frame is applied to the window in its normal
    // style.
    window->setWindowFlags(s.flags);
    window->setPalette(s.palette);
    window->setAutoFillBackground(s.autoFill);
    if (s.frame)
        window->setGeometry(*s.frame);
    if (visible)
        window->show();
    s.frame.reset();
    s.on = false;
}

}  // namespace corvallet
