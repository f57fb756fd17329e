#pragma once

#include <QAbstractButton>
#include <QColor>

namespace corvallet {

// A toolbar pill: a symbol and a word in 12-point semibold, padded 10 by 5,
// on the control's colour at a low opacity in a capsule ("Record", "Note").
class ToolbarPillButton : public QAbstractButton {
    Q_OBJECT

public:
    ToolbarPillButton(const QString& text, const QString& symbol, const QColor& foreground, const QColor& fill,
                      QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QColor foreground() const { return m_foreground; }
    QColor fill() const { return m_fill; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_foreground;
    QColor m_fill;
};

}  // namespace corvallet
