#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvallet {

// A painted card that floats over the window above the timeline (hover
// card, tooltips, the note card): a child of the top-level window, raised
// over its siblings, that never takes the pointer, so hovering and clicking
// go on reaching whatever lies beneath and nothing grabs the pointer.
class TimelineFloatingCard : public QWidget {
public:
    using Painter = std::function<void(QPainter&, const QSize&)>;

    explicit TimelineFloatingCard(QWidget* owner);

    // Shows the card `size` big with its top-left at `topLeft` in `owner`'s
    // coordinates (it may lie outside the owner, over the window).
    void present(QPointF topLeft, QSize size, Painter painter);
    void dismiss();
    bool isPresented() const { return isVisible(); }
    // Where the card sits, in the owner's coordinates.
    QRect geometryInOwner() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<QWidget> m_owner;
    Painter m_painter;
};

}  // namespace corvallet
