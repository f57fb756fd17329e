#include "ui/kit/LayoutClearing.h"

#include <QLayout>
#include <QWidget>

namespace corvallet {

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Gone from the view at once; deleted once its own signal is done.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

}  // namespace corvallet
