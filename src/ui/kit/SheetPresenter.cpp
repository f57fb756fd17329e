/*
 * Keeps one window-modal dialog in step with an observed state. bind() wraps the state in hooks,
 * install() subscribes to them, and sync() opens or closes the sheet to match. Closing ends in
 * sheetFinished(), which writes the state back only when the state was not what closed the sheet.
 * The destructor takes a shorter way, with no reset, callback or dismissed signal.
 */
#include "SheetPresenter.h"

#include "FrameOnScreen.h"
#include "TransientWindows.h"
#include "foundation/DialogTracker.h"

#include <QDialog>
#include <QWidget>

namespace corvallet {

SheetPresenter::SheetPresenter(QWidget* window, QObject* parent) : QObject(parent ? parent : window), m_window(window) {}

SheetPresenter::~SheetPresenter()
{
    QObject::disconnect(m_observer);
    if (m_sheet) {
        QDialog* sheet = m_sheet;
        m_sheet = nullptr;
        sheet->disconnect(this);
        sheet->deleteLater();
        if (!m_trackingName.isEmpty())
            DialogTracker::shared().closed(m_trackingName);
    }
}

void SheetPresenter::bind(Binding<bool> isPresented, Content content, std::function<void()> onDismiss)
{
    Hooks hooks;
    hooks.isActive = [isPresented] { return isPresented.value(); };
    hooks.isCurrent = [isPresented] { return isPresented.value(); };
    hooks.reset = [isPresented] {
        if (isPresented.value())
            isPresented.set(false);
    };
    hooks.make = std::move(content);
    hooks.observe = [isPresented](const QObject* context, std::function<void()> fn) {
        return isPresented.observe(context, std::move(fn));
    };
    hooks.onDismiss = std::move(onDismiss);
    install(std::move(hooks));
}

void SheetPresenter::install(Hooks hooks)
{
    QObject::disconnect(m_observer);
    m_hooks = std::move(hooks);
    if (!m_hooks.observe)
        qWarning("SheetPresenter: the binding cannot be observed; the sheet follows it only through dismiss()");
    else
        m_observer = m_hooks.observe(this, [this] { sync(); });
    // The state may already be active, so the sheet is matched at once without waiting for a
    // change.
    sync();
}

void SheetPresenter::sync()
{
    // Opening or closing can change the state and call back into here; the nested call returns at
    // once.
    if (m_syncing || !m_hooks.isActive)
        return;
    m_syncing = true;
    const bool active = m_hooks.isActive();
    if (!active && m_sheet) {
        closeSheet();
    } else if (active && m_sheet && !m_hooks.isCurrent()) {
        // Another item: the old sheet goes, a sheet for the new one comes.
        closeSheet();
        present();
    } else if (active && !m_sheet) {
        present();
    }
    m_syncing = false;
}

void SheetPresenter::present()
{
    QDialog* dialog = m_hooks.make ? m_hooks.make(m_window ? m_window->window() : nullptr) : nullptr;
    if (!dialog)
        return;
    // setParent() with one argument would clear the window flags; passing them with Qt::Dialog
    // keeps the sheet a window.
    if (m_window && dialog->parentWidget() == nullptr)
        dialog->setParent(m_window->window(), dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    TransientWindows::mark(*dialog);
    // Centred on its window each time, its frame on the screen.
    if (QWidget* over = dialog->parentWidget())
        FrameOnScreen::keepCentredOn(*dialog, *over);
    // Set before open(), because sheetFinished() ignores a dialog that is not m_sheet.
    m_sheet = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog] { sheetFinished(dialog); });
    if (!m_trackingName.isEmpty())
        DialogTracker::shared().opened(m_trackingName);
    dialog->open();
    emit presented(dialog);
}

void SheetPresenter::closeSheet()
{
    if (!m_sheet)
        return;
    // reject() emits finished before it returns, so the flag must already tell sheetFinished() not
    // to write the state.
    m_closingFromBinding = true;
    QDialog* sheet = m_sheet;
    sheet->reject();
    // A dialog that refuses reject() is closed regardless: the state said so.
    if (m_sheet == sheet)
        sheetFinished(sheet);
    m_closingFromBinding = false;
}

void SheetPresenter::sheetFinished(QDialog* dialog)
{
    if (dialog != m_sheet)
        return;
    m_sheet = nullptr;
    dialog->disconnect(this);
    if (dialog->isVisible())
        dialog->hide();
    // The dialog may still be emitting finished, so it is not deleted on the spot.
    dialog->deleteLater();
    if (!m_trackingName.isEmpty())
        DialogTracker::shared().closed(m_trackingName);
    if (!m_closingFromBinding && m_hooks.reset) {
        // Dismissed by the user: the state learns it; guard against the
        // reset's own change notification re-entering.
        const bool wasSyncing = m_syncing;
        m_syncing = true;
        m_hooks.reset();
        // Restored, not cleared: a dialog that finishes inside present() gets here while sync() is
        // still running.
        m_syncing = wasSyncing;
    }
    if (m_hooks.onDismiss)
        m_hooks.onDismiss();
    emit dismissed();
}

// Counts as a dismissal by the user: m_closingFromBinding is not set here, so the state is reset.
void SheetPresenter::dismiss()
{
    if (!m_sheet)
        return;
    QDialog* sheet = m_sheet;
    sheet->reject();
    if (m_sheet == sheet)
        sheetFinished(sheet);
}

}  // namespace corvallet
