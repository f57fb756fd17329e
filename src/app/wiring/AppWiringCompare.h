#pragma once

class QMainWindow;

namespace corvallet {

class AppManagers;

// The compare sheet on the main window: presented while the application
// state's flag is set, given the project's and the library's recordings and
// the session reports' running times; a request from the recordings list is
// taken by the one presentation that opens for it.
void installCompare(QMainWindow& window, AppManagers& managers);

}  // namespace corvallet
