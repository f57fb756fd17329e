#include "QtAlertPresenter.h"

#include "FrameOnScreen.h"
#include "TransientWindows.h"

#include <QPointer>

namespace corvallet {

AlertDialog::Result QtAlertPresenter::runModal(const AlertDialog::Spec& spec, QWidget* parent)
{
    AlertDialog dialog(spec, TransientWindows::parentFor(parent));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (QWidget* over = dialog.parentWidget())
        FrameOnScreen::keepCentredOn(dialog, *over);
    dialog.exec();
    return dialog.alertResult();
}

void QtAlertPresenter::beginSheet(const AlertDialog::Spec& spec, QWidget* window,
                                  std::function<void(const AlertDialog::Result&)> done)
{
    // A sheet asked for on a window that is not on screen sits on the one
    // that is, modal to the whole application.
    QWidget* parent = TransientWindows::parentFor(window);
    auto* dialog = new AlertDialog(spec, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window && parent == window->window() ? Qt::WindowModal : Qt::ApplicationModal);
    // Centred on the window it sits on, wherever that window stands when it
    // shows (the launcher is placed as it opens).
    if (parent)
        FrameOnScreen::keepCentredOn(*dialog, *parent);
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
