#pragma once

#include "ui/kit/Surface.h"

#include <QColor>
#include <QMargins>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace corvallet {

// A capsule with an optional dot, symbol or picture before one line of text
// (cut at the tail): the rack display's wordmark, not-recording badge,
// toasts and message banner. Takes no touches. A capsule with a shadow keeps
// room for it around the capsule inside its own rectangle.
class RackCapsule : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QFont font;
        QColor text = Qt::white;
        Surface::Material material = Surface::Material::None;  // under the fill
        QColor fill;
        QColor gloss;       // valid: a sheen from this colour at the top to clear at the centre
        QColor edge;        // the inner border (from the top, with edgeBottom)
        QColor edgeBottom;  // valid: the border shades to this colour at the bottom
        qreal edgeWidth = 1;
        std::optional<Surface::Shadow> shadow;
        QColor dot;  // invalid: none
        qreal dotSide = 0;
        QString symbol;
        QColor symbolColor;
        qreal symbolSize = 15;
        QPixmap image;  // the wordmark's icon
        qreal imageSide = 0;
        int spacing = 9;
        int padX = 14;
        int padY = 9;
        int maxTextWidth = 0;  // 0: as wide as the text
    };

    explicit RackCapsule(Look look, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QColor fill() const { return m_look.fill; }
    void setFill(const QColor& fill);

    QSize sizeHint() const override;
    // Room kept for the shadow around the capsule, and the capsule's size.
    QMargins shadowMargins() const;
    QSize capsuleSize() const;
    // The widget's position that puts the capsule's top-left corner at `corner`.
    QPoint originFor(const QPoint& corner) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    QString m_text;
};

}  // namespace corvallet
