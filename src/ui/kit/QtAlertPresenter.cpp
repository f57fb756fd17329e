#include "QtAlertPresenter.h"

#include <QApplication>
#include <QPointer>

namespace corvallet {

AlertDialog::Result QtAlertPresenter::runModal(const AlertDialog::Spec& spec, QWidget* parent)
{
    if (!parent)
        parent = QApplication::activeWindow();
    AlertDialog dialog(spec, parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.exec();
    return dialog.alertResult();
}

void QtAlertPresenter::beginSheet(const AlertDialog::Spec& spec, QWidget* window,
                                  std::function<void(const AlertDialog::Result&)> done)
{
    auto* dialog = new AlertDialog(spec, window ? window->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto called = std::make_shared<bool>(false);
    QObject::connect(dialog, &AlertDialog::answered, dialog, [done = std::move(done), called](const AlertDialog::Result& r) {
        if (*called)
            return;
        *called = true;
        if (done)
            done(r);
    });
    dialog->open();
}

}  // namespace corvallet
