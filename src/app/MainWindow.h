#pragma once

#include "ui/environment/Environment.h"

#include <QMainWindow>

namespace corvallet {

class LiveView;

// The frame of the main window: dark, never smaller than 1380 x 720, centred
// on its screen the first time it is shown. Its toolbar and its live and
// playback screens are added in place as they are built.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1380;
    static constexpr int kMinimumHeight = 720;

    explicit MainWindow(const Environment& environment, QWidget* parent = nullptr);

    // The live recording screen, the first layer of the stage in every mode
    // (outside live mode it draws nothing and takes no clicks).
    LiveView* liveView() const { return m_liveView; }

signals:
    // Each time the window is shown by the application (not when the window
    // system merely restores it), and each time it is hidden or closed.
    void appeared();
    void disappeared();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Environment m_environment;
    bool m_centred = false;
    LiveView* m_liveView = nullptr;
};

}  // namespace corvallet
