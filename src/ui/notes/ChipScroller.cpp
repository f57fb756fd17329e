#include "ui/notes/ChipScroller.h"

#include <QHBoxLayout>
#include <QScrollArea>

namespace corvallet {

QScrollArea* chipScroller(QWidget* parent, QHBoxLayout*& row)
{
    auto* scroller = new QScrollArea(parent);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* strip = new QWidget(scroller);
    strip->setAttribute(Qt::WA_TranslucentBackground);
    row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    scroller->setWidget(strip);
    return scroller;
}

}  // namespace corvallet
