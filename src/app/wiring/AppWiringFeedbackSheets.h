#pragma once

class QMainWindow;

namespace corvallet {

class AppFeedbackForms;
class AppManagers;

// Presents the beta feedback sheet and the support request sheet on the main
// window while their flags of the feedback forms are set (Send Feedback…,
// Submit Bug Report…, the crash note at start-up; Help > Contact Support…).
void installFeedbackSheets(QMainWindow& window, AppFeedbackForms& forms, AppManagers& managers);

}  // namespace corvallet
