#include "ui/stagedisplay/RackDisplayScaler.h"

#include "ui/stagedisplay/RackDisplayTexts.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QResizeEvent>

namespace corvallet {

RackDisplayScaler::RackDisplayScaler(QWidget* content, QWidget* parent) : QGraphicsView(parent), m_content(content)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundBrush(Qt::black);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    auto* scene = new QGraphicsScene(this);
    scene->setBackgroundBrush(Qt::black);
    setScene(scene);
    if (m_content) {
        m_content->setFixedSize(RackDisplayTexts::designSize.toSize());
        m_proxy = scene->addWidget(m_content);
        m_proxy->setPos(0, 0);
    }
}

void RackDisplayScaler::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    m_scale = RackDisplayTexts::scaleToFit(QSizeF(event->size()));
    setTransform(QTransform::fromScale(m_scale, m_scale));
    // The scene covers the whole view, so the layout sits at the top-left.
    setSceneRect(0, 0, width() / m_scale, height() / m_scale);
}

}  // namespace corvallet
