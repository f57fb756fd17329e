#pragma once

namespace corvallet {

class AppManagers;
class ContentView;

// The main window's views that read managers beyond the environment: the
// connectivity strip's link indicators over the links the application has.
// Called once, with the toolbar row.
void connectMainWindowLinks(ContentView& content, AppManagers& managers);

}  // namespace corvallet
