#pragma once

#include "stagedisplay/DisplayScreens.h"
#include "stagedisplay/LiveDisplaySurface.h"

#include <QObject>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// Turns a second monitor of this computer into a stage display: a borderless
// window covering the chosen display, showing the stage display server's own
// page opened as a "direct" screen. Follows display changes: refits the
// window to the display's new frame (without reloading an unchanged page),
// and when the display goes it closes the window and calls `onScreenLost`,
// so a monitor that comes back is not taken again until chosen. Main thread.
class LiveDisplayController : public QObject {
    Q_OBJECT
public:
    using SurfaceFactory = std::function<std::unique_ptr<LiveDisplaySurface>()>;

    LiveDisplayController(DisplayScreens& screens, SurfaceFactory makeSurface, QObject* parent = nullptr);
    ~LiveDisplayController() override;

    std::function<void()> onScreenLost;

    // Shows the page on the display, or closes the window for 0, no URL,
    // the main display or a display that is not attached.
    void update(std::uint32_t displayID, const std::optional<QUrl>& url);
    // A display came, went or changed.
    void screensChanged();

    std::uint32_t targetDisplayID() const { return m_targetDisplayID; }
    std::optional<QUrl> currentURL() const { return m_currentURL; }
    bool isShowing() const { return m_surface != nullptr; }
    LiveDisplaySurface* surface() const { return m_surface.get(); }

signals:
    void showingChanged();

private:
    void show(const DisplayScreens::Screen& screen, const QUrl& url);
    void hide();

    DisplayScreens& m_screens;
    SurfaceFactory m_makeSurface;
    std::unique_ptr<LiveDisplaySurface> m_surface;
    std::uint32_t m_targetDisplayID = 0;
    std::optional<QUrl> m_currentURL;
};

}  // namespace corvallet
