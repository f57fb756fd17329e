#pragma once

#include <QString>

namespace corvallet {

class AppFeedbackForms;
class CrashReporter;
class Scheduler;
class WelcomeGate;

// The crash reporter at the main window's first appearance: the one-time
// consent question, the handlers while consent is given, and, when crash
// records were written since the user was last offered to tell about them,
// the bug report form 1.2 seconds later with a note asking what happened.
// The crash folder is listed on Qt's pool. `forms` may be null (nothing is
// offered).
// The consent question is a sheet of the window on screen (the launcher or
// the main window; none: an application-modal alert) and never waits in a
// nested loop. Asked while `gate` still holds the main window back at launch,
// it waits for the gate's decision, so it never stands without its window.
void startCrashReporter(CrashReporter& reporter, AppFeedbackForms* forms, Scheduler& scheduler, WelcomeGate* gate);

// The note the form opens with after `records` crash reports.
QString crashFeedbackNote(int records);

}  // namespace corvallet
