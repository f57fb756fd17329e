/*
 * Builds the main window around a layered stage holding the live screen, and publishes its
 * visibility. Show and hide events update the keeper's flag each time, while the signals are sent
 * only for changes the application itself caused.
 */
#include "app/MainWindow.h"

#include "app/MainWindowKeeper.h"
#include "ui/kit/Theme.h"
#include "ui/live/LiveView.h"

#include <QScreen>
#include <QShowEvent>
#include <QStackedLayout>
#include <QStyle>
#include <QWidget>

namespace corvallet {

MainWindow::MainWindow(const Environment& environment, QWidget* parent)
    : QMainWindow(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("mainWindow"));
    // The application always uses the dark appearance, whatever the
    // desktop's scheme.
    setPalette(Theme::darkPalette());
    auto* stage = new QWidget(this);
    stage->setObjectName(QStringLiteral("stage"));
    // The screens are layered: the live screen stays under the others.
    auto* layers = new QStackedLayout(stage);
    layers->setStackingMode(QStackedLayout::StackAll);
    layers->setContentsMargins(0, 0, 0, 0);
    m_liveView = new LiveView(m_environment, stage);
    m_liveView->setObjectName(QStringLiteral("liveView"));
    layers->addWidget(m_liveView);
    setCentralWidget(stage);
    setWindowTitle(QStringLiteral("Corvallet"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(1380, 820);
}

void MainWindow::showEvent(QShowEvent* event)
{
    // Set before the signal below, so a slot on appeared() already finds the views present.
    MainWindowKeeper::shared().viewsPresent = true;
    // Centring happens on the first show only, so a window the user has moved keeps its place when
    // shown again.
    if (!m_centred) {
        m_centred = true;
        if (QScreen* screen = this->screen())
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    }
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        emit appeared();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    MainWindowKeeper::shared().viewsPresent = false;
    QMainWindow::hideEvent(event);
    // A spontaneous event comes from the window system, such as minimising; it clears the flag but
    // sends no signal.
    if (!event->spontaneous())
        emit disappeared();
}

}  // namespace corvallet
