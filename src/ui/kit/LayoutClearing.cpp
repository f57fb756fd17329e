#include "ui/kit/LayoutClearing.h"

#include <QLayout>
#include <QWidget>

namespace corvallet {

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

}  // namespace corvallet
