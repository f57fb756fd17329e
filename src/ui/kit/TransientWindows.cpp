/*
 * Picks a host for a transient window by putting the candidates through one test, onScreen(): the
 * window exists, is visible and has a title bar. The order of the candidates in parentFor() is
 * their priority.
 */
#include "TransientWindows.h"

#include <QApplication>
#include <QWidget>

namespace corvallet::TransientWindows {

namespace {

bool onScreen(const QWidget* window)
{
    return window && window->isVisible() && hasTitleBar(*window);
}

}  // namespace

bool hasTitleBar(const QWidget& window)
{
    // windowType() leaves out the hint flags, so the frameless hint needs its own test below.
    const Qt::WindowType type = window.windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Sheet)
        return false;
    return !window.windowFlags().testFlag(Qt::FramelessWindowHint);
}

bool titledWindowShows(const QWidget* except)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != except && onScreen(window))
            return true;
    return false;
}

QWidget* parentFor(QWidget* requested)
{
    if (requested && onScreen(requested->window()))
        return requested->window();
    // A modal window blocks input to the windows it covers, so it is tried before the active one.
    if (QWidget* modal = QApplication::activeModalWidget(); onScreen(modal))
        return modal;
    if (QWidget* active = QApplication::activeWindow(); onScreen(active))
        return active;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (onScreen(window))
            return window;
    return nullptr;
}

void mark(QWidget& window)
{
    window.setAttribute(Qt::WA_QuitOnClose, false);
}

}  // namespace corvallet::TransientWindows
