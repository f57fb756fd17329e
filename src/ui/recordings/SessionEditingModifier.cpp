/*
 * Builds the context menu for a library row or session header and makes the edit sheets its items
 * open. menuActions() collects the groups in order, puts dividers between them freely, and merges
 * surplus dividers in a last pass. A triggered item makes its sheet at that moment and hands it to
 * the presenter, so no sheet exists until one is asked for.
 */
#include "ui/recordings/SessionEditingModifier.h"

#include "ui/recordings/SessionEditSheet.h"
#include "ui/recordings/TakeEditSheet.h"
#include "ui/kit/PlainLabel.h"

#include <QAction>

namespace corvallet {

QAction* libraryMenuDivider(QObject* owner)
{
    auto* action = new QAction(owner);
    action->setSeparator(true);
    return action;
}

// Returns null when there is no session edit; the menu's handler tests for that before presenting.
// The sheet gets its own copy of the edit.
QDialog* SessionEditingModifier::sessionSheet(SessionEditField field) const
{
    return edit ? new SessionEditSheet(field, *edit, sheetParent) : nullptr;
}

QDialog* SessionEditingModifier::takeSheet(TakeEditField field) const
{
    return take ? new TakeEditSheet(field, *take, sheetParent) : nullptr;
}

QList<QAction*> SessionEditingModifier::menuActions(QObject* owner) const
{
    QList<QAction*> actions;
    // The items keep copies: the modifier may be gone when one is chosen.
    const SessionEditingModifier self = *this;
    const auto add = [&](const QString& text, std::function<QDialog*()> makeSheet) {
        auto* action = new QAction(plainButtonText(text), owner);
        // The presenter is captured by value as it is now, so setPresenter has to be called before
        // the menu is built. With owner as the context object, the connection ends when owner is
        // destroyed.
        QObject::connect(action, &QAction::triggered, owner, [present = self.m_present, makeSheet] {
            if (QDialog* sheet = makeSheet(); sheet && present)
                present(sheet);
        });
        actions.append(action);
    };
    if (take) {
        add(QStringLiteral("Take Label…"), [self] { return self.takeSheet(TakeEditField::label); });
        add(QStringLiteral("Take Note…"), [self] { return self.takeSheet(TakeEditField::note); });
        if (edit || rowMenu)
            actions.append(libraryMenuDivider(owner));
    }
    if (edit) {
        add(QStringLiteral("Rename Session…"), [self] { return self.sessionSheet(SessionEditField::title); });
        add(QStringLiteral("Session Note…"), [self] { return self.sessionSheet(SessionEditField::note); });
        if (edit->menu) {
            // Added without looking at what the session's menu begins with; the pass at the end
            // removes the double.
            actions.append(libraryMenuDivider(owner));
            actions += edit->menu(owner);
        }
    }
    if (rowMenu) {
        if (edit)
            actions.append(libraryMenuDivider(owner));
        actions += rowMenu(owner);
    }
    // One divider where two groups' dividers meet (a session menu that
    // begins with its own divider).
    QList<QAction*> collapsed;
    for (QAction* action : std::as_const(actions)) {
        // Drops a divider that would come first or follow another: Rename, Note, divider, divider,
        // Move becomes Rename, Note, divider, Move.
        if (action->isSeparator() && (collapsed.isEmpty() || collapsed.last()->isSeparator())) {
            // The dropped divider may come from edit->menu or rowMenu, so those functions must not
            // hold on to the dividers they return. Deleting it also takes it off its parent's list
            // of children.
            delete action;
            continue;
        }
        collapsed.append(action);
    }
    return collapsed;
}

}  // namespace corvallet
