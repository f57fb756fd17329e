#pragma once

#include <QColor>
#include <QWidget>

namespace corvallet {

// A row's place in a list: its number on a disc of the row's colour.
class PositionBadge : public QWidget {
    Q_OBJECT

public:
    explicit PositionBadge(QWidget* parent = nullptr);

    void setPosition(int number);
    int position() const { return m_number; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_number = 1;
    QColor m_color;
};

}  // namespace corvallet
