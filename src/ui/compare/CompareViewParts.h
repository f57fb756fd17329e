#pragma once

#include "ui/kit/PlainLabel.h"
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QWidget>

#include <optional>

namespace corvallet {

// A rounded box painted behind its children: cards, capsules, badges and the
// outlines of the comparison tables. The fill and the outline are optional; a
// leading bar is painted over the left edge inside the rounded shape.
class CompareBox : public QWidget {
    Q_OBJECT

public:
    explicit CompareBox(QWidget* parent = nullptr);

    void setFill(const QColor& color);
    void setOutline(const QColor& color);
    void setRadius(qreal radius);
    void setCapsule(bool capsule);  // corners of half the height
    void setLeadingBar(const QColor& color);

    QColor fill() const { return m_fill; }
    QColor outline() const { return m_outline; }
    QColor leadingBar() const { return m_leadingBar; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_outline;
    QColor m_leadingBar;
    qreal m_radius = 0;
    bool m_capsule = false;
};

// A label whose wrapped lines are struck through by a line of its own colour,
// independent of the text's colour.
class StruckLabel : public PlainLabel {
    Q_OBJECT

public:
    StruckLabel(const QString& text, const QColor& lineColor, QWidget* parent = nullptr);
    QColor lineColor() const { return m_lineColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_lineColor;
};

// The comparison views' small shared pieces.
namespace CompareParts {

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              const QString& objectName = QString());
// Monospaced bold capitals with extra letter spacing (captions, side titles).
QFont capsFont(qreal size, qreal letterSpacing);
// A filled circle of `diameter` points.
QWidget* dot(qreal diameter, const QColor& color, QWidget* parent);
// A horizontal line one point high in the separator colour at `opacity`.
QWidget* divider(qreal opacity, QWidget* parent);
// "−" (U+2212) below zero, else "+", then the duration of the magnitude.
QString signedDurationText(double difference);

}  // namespace CompareParts

// A difference of side B against side A in a capsule: an arrow that follows
// the sign, the magnitude and an optional word, all in the ±1 s delta colour.
class DeltaCapsule : public CompareBox {
    Q_OBJECT

public:
    DeltaCapsule(double difference, const QString& word = QString(), QWidget* parent = nullptr);

    static QString symbolName(double difference);
    static QString text(double difference, const QString& word);

    QString symbol() const { return m_symbol; }
    QString text() const;
    QColor color() const { return m_color; }

private:
    QString m_symbol;
    QColor m_color;
    QLabel* m_text = nullptr;
};

// One side's bar of a segment: its letter, the bar scaled to the tab's common
// maximum (a 3-point stub when the time is missing or zero) and the time.
class SegmentBar : public QWidget {
    Q_OBJECT

public:
    SegmentBar(const QString& letter, const QColor& color, std::optional<double> seconds, double scaleMax,
               QWidget* parent = nullptr);

    // The bar's width in a box `boxWidth` wide: 84 points go to the letter,
    // the spacing and the time text.
    static double barWidth(double boxWidth, std::optional<double> seconds, double scaleMax);
    QRectF barRect() const;
    QString timeText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_letter;
    QColor m_color;
    std::optional<double> m_seconds;
    double m_scaleMax = 1;
};

// A bar that grows from a centre line: left in green for a shorter side B,
// right in red otherwise; 480 seconds or more fill one half.
class DivergingDeltaBar : public QWidget {
    Q_OBJECT

public:
    explicit DivergingDeltaBar(double difference, QWidget* parent = nullptr);

    static constexpr double kFullScaleSeconds = 480;
    static QRectF barRect(double width, double height, double difference);
    QRectF barRect() const { return barRect(width(), height(), m_difference); }
    QColor barColor() const;

    QSize sizeHint() const override { return {120, 12}; }
    QSize minimumSizeHint() const override { return {20, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_difference = 0;
};

}  // namespace corvallet
