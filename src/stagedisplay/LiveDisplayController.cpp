#include "stagedisplay/LiveDisplayController.h"

namespace corvallet {

LiveDisplayController::LiveDisplayController(DisplayScreens& screens, SurfaceFactory makeSurface, QObject* parent)
    : QObject(parent), m_screens(screens), m_makeSurface(std::move(makeSurface))
{
    connect(&m_screens, &DisplayScreens::screensChanged, this, &LiveDisplayController::screensChanged);
}

LiveDisplayController::~LiveDisplayController() = default;

void LiveDisplayController::update(std::uint32_t displayID, const std::optional<QUrl>& url)
{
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
    hide();
    if (!screen && onScreenLost) {
        const auto lost = onScreenLost;
        lost();
    }
}

void LiveDisplayController::show(const DisplayScreens::Screen& screen, const QUrl& url)
{
    const bool wasShowing = m_surface != nullptr;
    if (!m_surface) {
        m_surface = m_makeSurface ? m_makeSurface() : nullptr;
        if (!m_surface)
            return;
    }
    m_surface->setFrame(screen.frame);
    if (m_surface->currentURL().toString(QUrl::FullyEncoded) != url.toString(QUrl::FullyEncoded))
        m_surface->load(url);
    m_surface->bringToFront();
    if (!wasShowing)
        emit showingChanged();
}

void LiveDisplayController::hide()
{
    if (!m_surface)
        return;
    m_surface.reset();
    emit showingChanged();
}

}  // namespace corvallet
