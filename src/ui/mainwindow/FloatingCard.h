#pragma once

#include "ui/kit/SurfaceWidget.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace corvallet {

// The frame and rows shared by the floating cards over the main window: the
// card surface (padding 18), a top row with a symbol beside a headline and a
// body that wraps, and a bottom row with an optional leading text, a
// flexible space and the buttons. Cards are their own widgets, so the video
// under them never repaints them.
class FloatingCard : public SurfaceWidget {
    Q_OBJECT

public:
    // `spacing` is the space between the two rows.
    FloatingCard(const QString& symbol, const QColor& tint, int spacing, QWidget* parent = nullptr);

    QLabel* headline() const { return m_headline; }
    QLabel* body() const { return m_body; }
    // Left of the bottom row; hidden until given a text.
    QLabel* footer() const { return m_footer; }

    // A close button at the end of the top row.
    QToolButton* addCloseButton();
    // Appended to the bottom row; a prominent one is tinted with the accent.
    QPushButton* addButton(const QString& title, bool prominent);

private:
    QHBoxLayout* m_topRow = nullptr;
    QHBoxLayout* m_bottomRow = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_body = nullptr;
    QLabel* m_footer = nullptr;
};

}  // namespace corvallet
