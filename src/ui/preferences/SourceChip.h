#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

namespace corvallet {

// A short word on a capsule of its own tint: the followed-source chip and
// the status capsules of the priority list.
class SourceChip : public QWidget {
    Q_OBJECT

public:
    SourceChip(const QFont& font, QMargins padding, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    // Text in the tint, capsule in the tint at `fillOpacity`.
    void setTint(const QColor& tint, qreal fillOpacity = 0.12);
    QColor tint() const { return m_tint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_tint;
    qreal m_fillOpacity = 0.12;
    QMargins m_padding;
};

}  // namespace corvallet
