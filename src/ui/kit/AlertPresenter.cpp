/*
 * Keeps one process-wide presenter in a mutex-guarded slot and routes the dialog tracker's alerts
 * to it.
 */
#include "AlertPresenter.h"

#include "QtAlertPresenter.h"

#include <mutex>

namespace corvallet {

namespace {
std::mutex& presenterMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<AlertPresenter>& presenterSlot()
{
    static std::shared_ptr<AlertPresenter> slot;
    return slot;
}
}  // namespace

AlertPresenter& AlertPresenter::shared()
{
    std::lock_guard lock(presenterMutex());
    // Filled on demand, which is why storing nullptr in setShared() brings the Qt presenter back
    // on the next call.
    if (!presenterSlot())
        presenterSlot() = std::make_shared<QtAlertPresenter>();
    return *presenterSlot();
}

void AlertPresenter::setShared(std::shared_ptr<AlertPresenter> presenter)
{
    std::lock_guard lock(presenterMutex());
    presenterSlot() = std::move(presenter);
}

void AlertPresenter::installAsDialogTrackerRunner()
{
    // The presenter is looked up for each alert, so a later setShared() takes effect without
    // installing again.
    DialogTracker::shared().setAlertRunner([](const DialogTracker::ModalAlert& alert) {
        return AlertPresenter::shared().runModal(AlertDialog::Spec::fromModalAlert(alert)).response;
    });
}

}  // namespace corvallet
