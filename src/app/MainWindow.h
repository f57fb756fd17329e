#pragma once

#include "ui/environment/Environment.h"

#include <QMainWindow>

namespace corvallet {

// The frame of the main window. Its toolbar and its live and playback screens
// are added in place as they are built.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(const Environment& environment, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Environment m_environment;
};

}  // namespace corvallet
