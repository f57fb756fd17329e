#pragma once

#include "Binding.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace corvallet {

// Presents window-modal sheets bound to state (sheet modifiers):
// to a flag (shown while it is true) or to an optional item (shown while it
// holds a value, rebuilt when it changes to another value). Sheets are opened
// with open(), never exec(). Dismissing a sheet (its own buttons, Escape,
// closing it) resets the binding to false / none; resetting the binding from
// code closes the sheet. The dialog is deleted after it closes.
class SheetPresenter : public QObject {
    Q_OBJECT

public:
    using Content = std::function<QDialog*(QWidget* parent)>;

    explicit SheetPresenter(QWidget* window, QObject* parent = nullptr);
    ~SheetPresenter() override;

    // The binding must be observable (a State, a published property or a
    // stored setting). Presents at once when it already holds.
    void bind(Binding<bool> isPresented, Content content, std::function<void()> onDismiss = {});

    template <typename T>
    void bindItem(Binding<std::optional<T>> item, std::function<QDialog*(const T& item, QWidget* parent)> content,
                  std::function<void()> onDismiss = {})
    {
        auto presented = std::make_shared<std::optional<T>>();
        Hooks hooks;
        hooks.isActive = [item] { return item.value().has_value(); };
        hooks.reset = [item, presented] {
            // Only reset when the binding still holds the item that was shown.
            if (item.value() == *presented)
                item.set(std::nullopt);
        };
        hooks.isCurrent = [item, presented] { return item.value() == *presented; };
        hooks.make = [item, presented, content](QWidget* parent) -> QDialog* {
            *presented = item.value();
            return *presented ? content(**presented, parent) : nullptr;
        };
        hooks.observe = [item](const QObject* context, std::function<void()> fn) { return item.observe(context, std::move(fn)); };
        hooks.onDismiss = std::move(onDismiss);
        install(std::move(hooks));
    }

    // A name under which the sheet is reported to DialogTracker while open
    // (empty: not reported).
    void setTrackingName(const QString& name) { m_trackingName = name; }

    QDialog* currentSheet() const { return m_sheet; }
    bool isPresented() const { return m_sheet != nullptr; }
    // Closes the sheet as the user would (the binding is reset).
    void dismiss();

signals:
    void presented(QDialog* sheet);
    void dismissed();

private:
    struct Hooks {
        std::function<bool()> isActive;
        std::function<bool()> isCurrent;
        std::function<void()> reset;
        std::function<QDialog*(QWidget*)> make;
        std::function<QMetaObject::Connection(const QObject*, std::function<void()>)> observe;
        std::function<void()> onDismiss;
    };

    void install(Hooks hooks);
    void sync();
    void present();
    void closeSheet();
    void sheetFinished(QDialog* dialog);

    QPointer<QWidget> m_window;
    Hooks m_hooks;
    QMetaObject::Connection m_observer;
    QPointer<QDialog> m_sheet;
    QString m_trackingName;
    bool m_closingFromBinding = false;
    bool m_syncing = false;
};

}  // namespace corvallet
