#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace corvallet {

// A short bold word on a capsule of its colour ("PENDING", "DIRECT",
// "CUSTOM"): the text in `text`, the capsule in `fill`. Takes no clicks, so
// a row it sits in stays clickable through it.
class CapsuleBadge : public QWidget {
    Q_OBJECT

public:
    CapsuleBadge(const QString& word, qreal pointSize, const QColor& text, const QColor& fill, int padX = 4, int padY = 1,
                 QWidget* parent = nullptr);

    QString text() const { return m_word; }
    QColor textColor() const { return m_text; }
    QColor fillColor() const { return m_fill; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_word;
    QFont m_font;
    QColor m_text;
    QColor m_fill;
    int m_padX;
    int m_padY;
};

}  // namespace corvallet
