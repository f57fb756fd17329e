// The main window's appearance, kept by the delegate for the whole run.

#include "app/AppDelegate.h"

#include "app/MainWindowAppearance.h"

namespace corvallet {

MainWindowAppearance& AppDelegate::appearance()
{
    if (!m_appearance)
        m_appearance = std::make_unique<MainWindowAppearance>(m_managers, *this);
    return *m_appearance;
}

void AppDelegate::mainWindowAppeared()
{
    appearance().appeared();
}

void AppDelegate::mainWindowDisappeared()
{
    if (m_appearance)
        m_appearance->disappeared();
}

}  // namespace corvallet
