#pragma once

namespace corvallet {

class WindowRegistry;

// The "about" window (Corvallet > About Corvallet): the AboutView with the
// application's update check and the maker's pages opened in the browser.
void registerAboutWindow(WindowRegistry& registry);

}  // namespace corvallet
