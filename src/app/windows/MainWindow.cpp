/*
 * Frames the ContentView and turns Qt's show and hide events into appeared and disappeared. The
 * turn-on effect is connected in the constructor, so it already plays at the first showing.
 */
#include "app/windows/MainWindow.h"

#include "app/windows/MainWindowKeeper.h"
#include "ui/kit/Theme.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/TVTurnOnOverlay.h"

#include <QScreen>
#include <QShowEvent>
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
    m_content = new ContentView(m_environment, this);
    setCentralWidget(m_content);
    // The window opens with the television turn-on effect.
    connect(this, &MainWindow::appeared, m_content->tvOverlay(), &TVTurnOnOverlay::trigger);
    setWindowTitle(QStringLiteral("Corvallet"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(1380, 820);
}

LiveView* MainWindow::liveView() const
{
    return m_content->liveView();
}

void MainWindow::showEvent(QShowEvent* event)
{
    // Set for every show event, including those from the window system, unlike the signal below.
    MainWindowKeeper::shared().viewsPresent = true;
    // Centring happens once, before the base class handles the event, so a window moved by the
    // user and hidden is not pulled back to the middle when shown again.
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
    // Spontaneous events come from the window system, as when the window is minimised, and must
    // not count as the window going away.
    if (!event->spontaneous())
        emit disappeared();
}

}  // namespace corvallet
