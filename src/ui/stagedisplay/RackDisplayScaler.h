#pragma once

#include <QGraphicsView>
#include <QPointer>

class QGraphicsProxyWidget;
class QTouchEvent;

namespace corvallet {

// Fits the rack display's fixed 1280 by 400 layout into whatever size its
// host gives: scaled uniformly by the smaller ratio about the top-left
// corner (never stretched, never centred), black around it. Touches reach
// the layout as touches: a contact that begins on a widget that takes touch
// events (the record control's touch target) is handed to it, mapped into
// its coordinates, until it ends; elsewhere Qt makes mouse events of it.
class RackDisplayScaler : public QGraphicsView {
    Q_OBJECT

public:
    explicit RackDisplayScaler(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    double scale() const { return m_scale; }
    // The layout's widget under a point of the viewport, or none.
    QWidget* contentWidgetAt(const QPointF& inViewport) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QWidget* m_content;
    QGraphicsProxyWidget* m_proxy = nullptr;
    double m_scale = 1;
    // The widget the contact in progress began on.
    QPointer<QWidget> m_touchReceiver;

    bool deliverTouch(QTouchEvent* event);
    QPointF contentPoint(const QPointF& inViewport) const;
};

}  // namespace corvallet
