#pragma once

#include "ui/recordings/SessionEdit.h"

#include <QList>

#include <functional>
#include <optional>

class QAction;
class QDialog;
class QObject;
class QWidget;

namespace corvallet {

// The editing behaviour a library row or session header gets: its context
// menu and the edit sheets it opens. In this order, each group only when
// given: "Take Label…" and "Take Note…" (a take), "Rename Session…" and
// "Session Note…" followed by the session's own items (a session), then the
// row's own items; dividers between the groups. A chosen item opens the
// matching sheet, with its text taken from the edit as it was then, through
// the presenter (the host shows one sheet at a time).
class SessionEditingModifier {
public:
    std::optional<SessionEdit> edit;
    LibraryMenuItems rowMenu;
    std::optional<TakeEdit> take;
    QWidget* sheetParent = nullptr;

    // Shows a sheet a menu item made (none: the sheet is not shown).
    void setPresenter(std::function<void(QDialog* sheet)> present) { m_present = std::move(present); }

    QList<QAction*> menuActions(QObject* owner) const;

    // The sheets the menu items open.
    QDialog* sessionSheet(SessionEditField field) const;
    QDialog* takeSheet(TakeEditField field) const;

private:
    std::function<void(QDialog* sheet)> m_present;
};

// A divider among menu actions.
QAction* libraryMenuDivider(QObject* owner);

}  // namespace corvallet
