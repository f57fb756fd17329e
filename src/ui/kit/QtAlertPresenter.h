#pragma once

#include "AlertPresenter.h"

namespace corvallet {

// Shows alerts as AlertDialogs: runModal() with exec(), beginSheet() as a
// window-modal dialog opened with open(). Each sits on a window on screen
// when one shows (TransientWindows::parentFor).
class QtAlertPresenter : public AlertPresenter {
public:
    AlertDialog::Result runModal(const AlertDialog::Spec& spec, QWidget* parent = nullptr) override;
    void beginSheet(const AlertDialog::Spec& spec, QWidget* window,
                    std::function<void(const AlertDialog::Result&)> done) override;
};

}  // namespace corvallet
