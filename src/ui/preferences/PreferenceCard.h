#pragma once

#include "ui/kit/SurfaceWidget.h"

class QVBoxLayout;

namespace corvallet {

class ToggleSwitch;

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

protected:
    // The title row of a source card with the source's on/off switch at its
    // end; the switch is named like the title for assistive technology.
    ToggleSwitch* addTitleWithSwitch(const QString& title, const QString& symbol, const QColor& color);

    // What a source card shows only while its source is on: rows 10 apart
    // under a thin divider, added to the column.
    struct Details {
        QWidget* widget = nullptr;
        QVBoxLayout* rows = nullptr;
    };
    Details addDetails();

private:
    QVBoxLayout* m_column = nullptr;
};

}  // namespace corvallet
