#pragma once

#include <QString>

class QWidget;

namespace corvallet {

class AppFeedbackForms;
class CrashReporter;
class Scheduler;

// The crash reporter at the main window's first appearance: the one-time
// consent question, the handlers while consent is given, and, when crash
// records were written since the user was last offered to tell about them,
// the bug report form 1.2 seconds later with a note asking what happened.
// The crash folder is listed on Qt's pool. `forms` may be null (nothing is
// offered).
// The consent question is a sheet of `window` (none: an application-modal
// alert); neither waits in a nested loop.
void startCrashReporter(CrashReporter& reporter, AppFeedbackForms* forms, Scheduler& scheduler, QWidget* window);

// The note the form opens with after `records` crash reports.
QString crashFeedbackNote(int records);

}  // namespace corvallet
