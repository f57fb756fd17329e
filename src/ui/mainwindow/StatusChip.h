#pragma once

#include <QColor>
#include <QWidget>

namespace corvallet {

// The toolbar's generic capsule label: a symbol and a short word in one
// colour on a 14 % tint of it with a 25 % outline. A display only.
class StatusChip : public QWidget {
    Q_OBJECT

public:
    StatusChip(const QString& label, const QColor& colour, const QString& symbol, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QColor colour() const { return m_colour; }
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QColor m_colour;
    QString m_symbol;
};

}  // namespace corvallet
