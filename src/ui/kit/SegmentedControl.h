#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QVariantAnimation;

namespace corvallet {

// The segmented picker, and with a QStackedWidget its tabs. Each
// segment shows a title, a symbol or both, and carries a tag (the picker's
// value). Segments share the width equally unless told to fit their content.
class SegmentedControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)

public:
    struct Segment {
        QString title;
        QString symbol;  // SymbolIcon name, optional
        QVariant tag;
        QString toolTip;
        bool enabled = true;
    };

    explicit SegmentedControl(QWidget* parent = nullptr);
    SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    void setSegments(const QList<Segment>& segments);
    void addSegment(const Segment& segment);
    void addSegment(const QString& title, const QVariant& tag = {});
    const QList<Segment>& segments() const { return m_segments; }
    int count() const { return static_cast<int>(m_segments.size()); }
    void setSegmentEnabled(int index, bool enabled);

    // -1 when nothing is selected.
    int currentIndex() const { return m_current; }
    QVariant currentTag() const;
    // Selects the first segment with `tag`; none matching selects nothing.
    void setCurrentTag(const QVariant& tag);
    int indexOfTag(const QVariant& tag) const;

    void setEqualWidths(bool equal);
    void setSelectedColor(const QColor& color);
    void setControlHeight(int height);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The segment under a point (widget coordinates), -1 if none.
    int segmentAt(const QPoint& pos) const;
    QRectF segmentRect(int index) const;

public slots:
    void setCurrentIndex(int index);

signals:
    // Any change of the selection.
    void currentIndexChanged(int index);
    // Only changes the user made (click or arrow keys).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QList<qreal> segmentWidths(qreal total) const;
    qreal contentWidth(const Segment& segment) const;
    void userSelect(int index);
    void animateIndicator(int from, int to);

    QList<Segment> m_segments;
    int m_current = -1;
    int m_hover = -1;
    int m_pressed = -1;
    bool m_equal = true;
    int m_height = 24;
    QColor m_selected;
    QVariantAnimation* m_anim = nullptr;
    QRectF m_indicator;  // current indicator rectangle while animating
};

}  // namespace corvallet
