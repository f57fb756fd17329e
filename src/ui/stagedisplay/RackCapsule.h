#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace corvallet {

// A capsule with an optional dot, symbol or picture before one line of text
// (cut at the tail): the rack display's wordmark, not-recording badge,
// toasts and message banner. Takes no touches.
class RackCapsule : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QFont font;
        QColor text = Qt::white;
        QColor fill;
        QColor edge;
        qreal edgeWidth = 1;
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
    QString m_text;
};

}  // namespace corvallet
