#include "app/MainWindow.h"

#include "app/MainWindowKeeper.h"

#include <QWidget>

namespace corvallet {

MainWindow::MainWindow(const Environment& environment, QWidget* parent)
    : QMainWindow(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("mainWindow"));
    auto* stage = new QWidget(this);
    stage->setObjectName(QStringLiteral("stage"));
    setCentralWidget(stage);
    setWindowTitle(QStringLiteral("Corvallet"));
    resize(1380, 820);
}

}  // namespace corvallet

namespace corvallet {

void MainWindow::showEvent(QShowEvent* event)
{
    MainWindowKeeper::shared().viewsPresent = true;
    QMainWindow::showEvent(event);
}

void MainWindow::hideEvent(QHideEvent* event)
{
    MainWindowKeeper::shared().viewsPresent = false;
    QMainWindow::hideEvent(event);
}

}  // namespace corvallet
