#pragma once

#include "AlertDialog.h"

#include <functional>
#include <memory>

class QWidget;

namespace corvallet {

// How alerts reach the screen. Views and managers' view code ask the shared
// presenter; tests install a ScriptedAlertPresenter, so no test runs a
// nested event loop or waits for a click.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Shows the alert application-modally and returns the answer (the real
    // presenter runs a nested event loop, as the platform's modal run does).
    virtual AlertDialog::Result runModal(const AlertDialog::Spec& spec, QWidget* parent = nullptr) = 0;
    // Shows the alert as a window-modal sheet on `window` and returns at once;
    // `done` runs once with the answer.
    virtual void beginSheet(const AlertDialog::Spec& spec, QWidget* window,
                            std::function<void(const AlertDialog::Result&)> done) = 0;

    // The process' presenter (a QtAlertPresenter until replaced).
    static AlertPresenter& shared();
    // Replaces it; nullptr restores the Qt one.
    static void setShared(std::shared_ptr<AlertPresenter> presenter);

    // Makes DialogTracker::runModalAlert show its alerts through shared().
    static void installAsDialogTrackerRunner();
};

}  // namespace corvallet
