#pragma once

#include "ui/environment/Environment.h"

#include <QMainWindow>

namespace corvallet {

class ContentView;
class LiveView;

// The frame of the main window: dark, at least 1380 x 720 where the screen
// allows it (the content's aspect keeper limits the minimum to the visible
// screen once shown), centred on its screen the first time it is shown. Its
// content is the ContentView: toolbar row, banners, the screens by mode and
// the bottom bar.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1380;
    static constexpr int kMinimumHeight = 720;

    explicit MainWindow(const Environment& environment, QWidget* parent = nullptr);

    ContentView* contentView() const { return m_content; }
    // The live recording screen, the first layer of the mode area in every
    // mode (outside live mode it draws nothing and takes no clicks).
    LiveView* liveView() const;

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
    ContentView* m_content = nullptr;
};

}  // namespace corvallet
