#pragma once

#include "ui/kit/Binding.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPushButton;

namespace corvallet {

class Popover;

// The small rotary gain control of the audio views (trims, sends, masters,
// the monitor volume): a 270-degree dial with a pointer and the gain in
// decibels under it. Dragging, the scroll wheel over the dial once the person
// clicked or tabbed to it (ScrollWheelPolicy), a typed decibel value, a double
// click or "Reset to 0 dB" set the gain; every value written lies within 0 ... 2 (+6 dB). It writes only into its
// binding: the owner decides what a new gain does. 58 x 50 points.
class CompactGainSlider : public QWidget {
    Q_OBJECT

public:
    explicit CompactGainSlider(Binding<float> gain, QWidget* parent = nullptr);
    ~CompactGainSlider() override;

    float gain() const;
    // Redraws from the binding (owners whose binding is not observable call it).
    void refresh();

    // The dial's and the value text's colours for a gain.
    static QColor dialColor(float gain);
    static QColor textColor(float gain);
    static QString dialToolTip()
    {
        return QStringLiteral("Drag or scroll to adjust, hold Alt for fine. Double-click or right-click to reset to 0 dB.");
    }

    QRect dialRect() const;
    QPushButton* valueButton() const { return m_value; }
    // The decibel entry: open while its popover is shown.
    bool isEntryShown() const;
    QLineEdit* entryField() const { return m_entryField; }
    void openEntry();
    void commitEntry();
    // An assistive adjustment: 0.05 of linear gain up or down, within 0 ... 2.
    // Assistive technologies see the control as one adjustable slider named
    // "Audio trim" whose value is the decibel text.
    void adjust(bool increment);

    QSize sizeHint() const override { return {58, 50}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void write(float gain);

    Binding<float> m_gain;
    QPushButton* m_value;
    std::optional<float> m_dragStartGain;
    std::optional<QPointF> m_pressAt;
    bool m_dragging = false;
    QWidget* m_entry = nullptr;
    QLineEdit* m_entryField = nullptr;
    QPointer<Popover> m_popover;
};

}  // namespace corvallet
