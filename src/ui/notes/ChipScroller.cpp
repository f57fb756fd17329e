#include "ui/notes/ChipScroller.h"

#include <QHBoxLayout>
#include <QScrollArea>

#include <algorithm>

namespace corvallet {

QScrollArea* chipScroller(QWidget* parent, QHBoxLayout*& row)
{
    auto* scroller = new QScrollArea(parent);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    // The background below shows through: the viewport paints none of its
    // own (a viewport that fills with a clear colour counts as opaque, so
    // nothing below it is redrawn and chips taken away stay on a real
    // display), and neither does the strip.
    scroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroller->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget(scroller);
    row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    scroller->setWidget(strip);
    strip->setAutoFillBackground(false);  // which setWidget() turns on
    return scroller;
}

void fitChipScroller(QScrollArea* scroller)
{
    // Chips added to a shown strip are shown on a later turn, and until then
    // the strip's layout counts none of them: their own heights count.
    QWidget* strip = scroller->widget();
    int height = 0;
    for (QWidget* chip : strip->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!chip->isHidden() || !chip->testAttribute(Qt::WA_WState_ExplicitShowHide))
            height = std::max(height, chip->sizeHint().height());
    const QMargins margins = strip->layout()->contentsMargins();
    scroller->setFixedHeight(height + margins.top() + margins.bottom());
}

}  // namespace corvallet
