/*
 * Keeps at most one window on the chosen display, working from the stored pair of display number
 * and URL. `update()` sets the pair and `screensChanged()` applies it again when displays change;
 * both end in `show()` or `hide()`. `show()` creates the window when there is none, and `load()`
 * starts a page together with its time-out, which `pageLoadFinished()` ends or `pageLoadExpired()`
 * answers with another load.
 */
#include "stagedisplay/LiveDisplayController.h"

#include "foundation/MainThread.h"

#include <QPointer>

namespace corvallet {

LiveDisplayController::LiveDisplayController(DisplayScreens& screens, SurfaceFactory makeSurface, Scheduler* scheduler,
                                             QObject* parent)
    : QObject(parent), m_screens(screens), m_makeSurface(std::move(makeSurface)),
      m_scheduler(scheduler ? *scheduler : mainThreadScheduler())
{
    connect(&m_screens, &DisplayScreens::screensChanged, this, &LiveDisplayController::screensChanged);
}

LiveDisplayController::~LiveDisplayController()
{
    m_loadTimeout.cancel();
}

void LiveDisplayController::update(std::uint32_t displayID, const std::optional<QUrl>& url)
{
    // Kept even when nothing can be shown now, since a later `screensChanged()` decides from these
    // two.
    m_targetDisplayID = displayID;
    m_currentURL = url;
    if (displayID != 0 && url && url->isValid() && m_screens.mainDisplayID() != displayID) {
        if (const auto screen = m_screens.screen(displayID)) {
            show(*screen, *url);
            return;
        }
    }
    hide();
}

void LiveDisplayController::screensChanged()
{
    if (m_targetDisplayID == 0)
        return;
    const auto screen = m_screens.screen(m_targetDisplayID);
    // A display that became the main one is not covered either.
    if (screen && !screen->isMain) {
        if (m_currentURL && m_currentURL->isValid())
            show(*screen, *m_currentURL);
        return;
    }
    // Closed before the signal, so `isShowing()` is already false for its receivers. A display
    // that became the main one closes the window without `screenLost`.
    hide();
    if (!screen)
        emit screenLost();
}

void LiveDisplayController::show(const DisplayScreens::Screen& screen, const QUrl& url)
{
    const bool wasShowing = m_surface != nullptr;
    if (!m_surface) {
        m_surface = m_makeSurface ? m_makeSurface() : nullptr;
        if (!m_surface)
            return;
        m_surface->setOnLoadFinished([this](bool) { pageLoadFinished(); });
    }
    m_surface->setFrame(screen.frame);
    // Display changes bring the same URL here again; reloading it would restart the page and its
    // time-out.
    if (m_surface->currentURL().toString(QUrl::FullyEncoded) != url.toString(QUrl::FullyEncoded))
        load(url);
    m_surface->bringToFront();
    if (!wasShowing)
        emit showingChanged();
}

void LiveDisplayController::hide()
{
    if (!m_surface)
        return;
    m_loadTimeout.cancel();
    // Makes a time-out that is already due fail the comparison in `pageLoadExpired()`.
    ++m_loadAttempt;
    m_surface.reset();
    emit showingChanged();
}

void LiveDisplayController::load(const QUrl& url)
{
    m_loadTimeout.cancel();
    const std::uint64_t attempt = ++m_loadAttempt;
    QPointer<LiveDisplayController> self(this);
    // Armed before the surface is asked to load, so an end reported from within that call finds
    // the time-out to cancel.
    m_loadTimeout = m_scheduler.schedule(kPageLoadTimeout, [self, attempt] {
        if (self)
            self->pageLoadExpired(attempt);
    });
    m_surface->load(url);
}

void LiveDisplayController::pageLoadFinished()
{
    // A failed load stays as the web view shows it: the request was
    // answered, and the operator sees why on the display.
    m_loadTimeout.cancel();
    ++m_loadAttempt;
}

void LiveDisplayController::pageLoadExpired(std::uint64_t attempt)
{
    // If a load runs as attempt 1 and finishes, the counter moves to 2, and a late time-out
    // carrying 1 stops here. Otherwise `load()` arms a new one, so a silent server is asked again
    // after each time-out.
    if (attempt != m_loadAttempt || !m_surface || !m_currentURL)
        return;
    const QUrl url = *m_currentURL;
    emit pageLoadTimedOut(url);
    load(url);
}

}  // namespace corvallet
