#pragma once

#include "foundation/Clock.h"
#include "stagedisplay/DisplayScreens.h"
#include "stagedisplay/LiveDisplaySurface.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvallet {

// Turns a second monitor of this computer into a stage display: a borderless
// window covering the chosen display, showing the stage display server's own
// page opened as a "direct" screen. Follows display changes: refits the
// window to the display's new frame (without reloading an unchanged page),
// and when the display goes it closes the window and announces `screenLost`,
// so a monitor that comes back is not taken again until chosen. A page that
// has not loaded a minute after it was asked for (a server that accepted the
// connection but never answered) is asked for again: the page's own script,
// which reconnects to the server, only runs once the page is there. Main thread.
class LiveDisplayController : public QObject {
    Q_OBJECT
public:
    using SurfaceFactory = std::function<std::unique_ptr<LiveDisplaySurface>()>;

    // How long a page may take to load before it is asked for again.
    static constexpr std::chrono::seconds kPageLoadTimeout{60};

    // `scheduler` runs the page-load time-out; the main thread's when none.
    LiveDisplayController(DisplayScreens& screens, SurfaceFactory makeSurface, Scheduler* scheduler = nullptr,
                          QObject* parent = nullptr);
    ~LiveDisplayController() override;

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
    // The chosen display went away (its window is closed).
    void screenLost();
    // The page did not load in time and was asked for again.
    void pageLoadTimedOut(const QUrl& url);

private:
    void show(const DisplayScreens::Screen& screen, const QUrl& url);
    void hide();
    void load(const QUrl& url);
    void pageLoadFinished();
    void pageLoadExpired(std::uint64_t attempt);

    DisplayScreens& m_screens;
    SurfaceFactory m_makeSurface;
    std::unique_ptr<LiveDisplaySurface> m_surface;
    std::uint32_t m_targetDisplayID = 0;
    std::optional<QUrl> m_currentURL;
    Scheduler& m_scheduler;
    DelayedWork m_loadTimeout;
    // Tells a time-out of an earlier load (already due, not yet run) apart.
    std::uint64_t m_loadAttempt = 0;
};

}  // namespace corvallet
