#pragma once

#include <QWidget>

namespace corvallet {

// A hairline divider in the separator colour at a given opacity.
class CardDivider : public QWidget {
    Q_OBJECT

public:
    explicit CardDivider(qreal opacity = 0.3, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_opacity;
};

}  // namespace corvallet
