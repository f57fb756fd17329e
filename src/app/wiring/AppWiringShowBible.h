#pragma once

class QMainWindow;

namespace corvallet {

class AppManagers;

// The show bible sheet on the main window: presented while the application
// state's flag is set (the "Show Bible…" command sets it), given the project,
// the cloud notes client, the account's name and the recording library.
void installShowBible(QMainWindow& window, AppManagers& app);

}  // namespace corvallet
