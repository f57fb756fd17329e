#pragma once

#include "ui/kit/SurfaceWidget.h"

class QVBoxLayout;

namespace corvallet {

// The frame of a preference card: a leading column of rows on white at 4 %
// in a rounded rectangle of radius 8, optionally outlined.
class PreferenceCard : public SurfaceWidget {
    Q_OBJECT

public:
    PreferenceCard(int padding, int spacing, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return m_column; }
    // Outline in `color` (none when invalid), 1 wide.
    void setOutline(const QColor& color);

    static Surface::Style cardStyle();

private:
    QVBoxLayout* m_column = nullptr;
};

}  // namespace corvallet
