/*
 * Lets sheets send a plain Escape press through their Cancel button's clicked handlers.
 */
#include "ui/settings/EscapeCancels.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace corvallet {

bool clickCancelOnEscape(QKeyEvent* event, QAbstractButton* cancel)
{
    // Shift+Escape, for one, returns false and stays with the caller.
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return false;
    cancel->click();
    event->accept();
    return true;
}

}  // namespace corvallet
