#pragma once

#include "diagnostics/ConnectivityPips.h"

#include <functional>

namespace corvallet {

class AppManagers;
class ContentView;

// The main window's views that read managers beyond the environment: the
// connectivity strip's link indicators over the links the application has.
// Called once, with the toolbar row.
void connectMainWindowLinks(ContentView& content, AppManagers& managers);
// The links' indicators without the recording drive (the strip adds it; the
// rack display shows links only). Holds the managers weakly.
std::function<ConnectivityPips::Inputs()> connectivityLinkInputs(AppManagers& managers);

}  // namespace corvallet
