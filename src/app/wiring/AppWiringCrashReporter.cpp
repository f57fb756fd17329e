/*
 * Connects the crash reporter to the user interface: its consent question becomes an alert sheet,
 * and its finding of new crash records becomes a delayed feedback form. The question's handler is
 * set before the reporter starts, and the check for records follows the start. Both paths finish
 * in later callbacks, so the gate and the forms are held weakly.
 */
#include "app/wiring/AppWiringCrashReporter.h"

#include "account/CrashReporter.h"
#include "app/menus/AppFeedbackForms.h"
#include "app/windows/WelcomeGate.h"
#include "foundation/Clock.h"
#include "foundation/DialogTracker.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/TransientWindows.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

namespace corvallet {

namespace {

constexpr std::chrono::milliseconds kCrashFeedbackDelay{1200};

}  // namespace

QString crashFeedbackNote(int records)
{
    // One record reads "1 crash report"; any other count, such as 3, reads "3 crash reports".
    const QString reports = records == 1 ? QStringLiteral("1 crash report") : QString::number(records) + QStringLiteral(" crash reports");
    return QStringLiteral("Corvallet quit unexpectedly (%1 on this computer). What were you doing just before it "
                          "happened? Any detail helps us fix it.")
        .arg(reports);
}

void startCrashReporter(CrashReporter& reporter, AppFeedbackForms* forms, Scheduler& scheduler, WelcomeGate* gate)
{
    {
        QPointer<WelcomeGate> launch(gate);
        reporter.setConsentQuestion([launch](const DialogTracker::ModalAlert& alert, std::function<void(int)> answer) {
            // Holds its own copies of the alert and the answer callback, because it may run only
            // after the handler has returned.
            auto ask = [alert, answer] {
                AlertDialog::Spec spec;
                spec.style = alert.style;
                spec.messageText = alert.messageText;
                spec.informativeText = alert.informativeText;
                spec.buttons = alert.buttons;
                // The tracker is told of opening and closing under the same name, derived from the
                // message text; a different name in the result callback would leave the alert
                // counted as open.
                DialogTracker::shared().opened(DialogTracker::alertDialogName(alert.messageText));
                // On the window on screen: the launcher, else the main window.
                QWidget* window = TransientWindows::parentFor(nullptr);
                AlertPresenter::shared().beginSheet(spec, window, [answer, alert](const AlertDialog::Result& result) {
                    DialogTracker::shared().closed(DialogTracker::alertDialogName(alert.messageText));
                    answer(result.response);
                });
            };
            if (launch && launch->isHoldingMainWindow()) {
                // The single-shot connection asks once even if the gate signals again. With no
                // gate, or one no longer holding the window, the question is asked at once.
                QObject::connect(launch.data(), &WelcomeGate::launchDecisionTaken, launch.data(), ask,
                                 Qt::SingleShotConnection);
                return;
            }
            ask();
        });
    }
    // Asked once, at the first launch; a returning user's answer is kept.
    reporter.start();
    QPointer<AppFeedbackForms> target(forms);
    Scheduler* delays = &scheduler;
    reporter.checkForCrashFeedback(&reporter, [target, delays](bool prompt, int records) {
        if (!prompt || !target)
            return;
        delays->schedule(kCrashFeedbackDelay, [target, records] {
            // Checked a second time because the forms may be destroyed during the delay.
            if (!target)
                return;
            target->presentFeedbackForm(AppFeedbackForms::Category::bug, std::nullopt, crashFeedbackNote(records));
        });
    });
}

}  // namespace corvallet
