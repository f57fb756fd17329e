#pragma once

#include "ui/preferences/FormSection.h"

#include <functional>

class QLabel;
class QPushButton;
class QSlider;

namespace corvallet {

class AppState;
class RefreshCoalescer;

// The image adjustments of the video tab: brightness, contrast and
// saturation, baked into the recording and the live outputs. Each slider
// writes the application state's setting at every change (stored at once);
// "Reset" writes all three neutral values and is disabled while the
// adjustment, once limited, is neutral.
class ImageAdjustmentSection : public FormSection {
    Q_OBJECT

public:
    enum class Row { brightness, contrast, saturation };

    ImageAdjustmentSection(AppState& state, QWidget* parent = nullptr);

    QSlider* slider(Row row) const;
    QLabel* valueLabel(Row row) const;
    QPushButton* resetButton() const { return m_reset; }

    // Brightness 0, contrast 1, saturation 1, each through its setter.
    void resetImageAdjustments();

    // Slider positions per row: the range is cut into this many steps, so a
    // drag is continuous to a ten-thousandth of the range.
    static constexpr int kSliderSteps = 10000;

private:
    struct RowParts {
        double low = 0;
        double high = 1;
        std::function<double()> read;
        std::function<void(double)> write;
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
    };

    // One two-line row: label and value text, then the slider.
    void imageAdjustmentRow(RowParts& row, const QString& label);
    void refresh();

    AppState& m_state;
    RowParts m_rows[3];
    QPushButton* m_reset = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
