#pragma once

#include <QGraphicsView>

class QGraphicsProxyWidget;

namespace corvallet {

// Fits the rack display's fixed 1280 by 400 layout into whatever size its
// host gives: scaled uniformly by the smaller ratio about the top-left
// corner (never stretched, never centred), black around it.
class RackDisplayScaler : public QGraphicsView {
    Q_OBJECT

public:
    explicit RackDisplayScaler(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    double scale() const { return m_scale; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content;
    QGraphicsProxyWidget* m_proxy = nullptr;
    double m_scale = 1;
};

}  // namespace corvallet
