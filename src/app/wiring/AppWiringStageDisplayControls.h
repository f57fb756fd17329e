#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace corvallet {

class AppCommands;
class AppManagers;
class ConnectionGuideSheet;
class RackPanelWindowController;
class TrailingDebouncer;

// What the stage display server shows beyond its own sockets: the page
// full-screen on a second display of this computer (driven by the chosen
// display and the server's settings), the rack's front panel taken over
// while it is attached, the crew connection guide for the live notes page,
// and the menu items for all three.
// Holds the rack panel's window, the live display window's debounce and the
// open connection guide.
class StageDisplayControlsWiring : public QObject {
public:
    explicit StageDisplayControlsWiring(AppManagers& managers, QObject* parent = nullptr);
    ~StageDisplayControlsWiring() override;

    void wireStageDisplayControls();
    // The View menu's stage display and guide items and the Rack menu's
    // takeover switch, on the menu bar of `commands` (none: nothing).
    void hookStageDisplayMenus(AppCommands* commands);
    // The crew connection guide for the live notes page, over `parent`; one
    // at a time.
    void openConnectionGuide(QWidget* parent);
    ConnectionGuideSheet* connectionGuide() const;
    // The rack front panel's window, made when the panel is first taken over.
    RackPanelWindowController* rackPanel() const { return m_rackPanel.get(); }

private:
    AppManagers& m_managers;
    std::unique_ptr<RackPanelWindowController> m_rackPanel;
    std::unique_ptr<TrailingDebouncer> m_liveDisplayDebounce;
    QPointer<QObject> m_connectionGuide;
};

}  // namespace corvallet
