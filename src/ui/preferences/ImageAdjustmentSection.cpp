/*
 * Builds three slider rows over the application state's image settings and keeps the two in step.
 * A user's move runs from the slider through row.write to a state setter; the state's change
 * signals then lead through the coalescer to refresh(), which rereads the values and updates
 * texts, sliders and the Reset button. The section keeps no copy of the values, so a change made
 * elsewhere is shown the same way. The rows must be complete before the first refresh(), which
 * uses their functions and widgets unchecked.
 */
#include "ui/preferences/ImageAdjustmentSection.h"

#include "appstate/AppState.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "video/ImageAdjustment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvallet {

ImageAdjustmentSection::ImageAdjustmentSection(AppState& state, QWidget* parent)
    : FormSection(QString(), parent), m_state(state)
{
    setObjectName(QStringLiteral("imageAdjustmentSection"));
    header()->addWidget(PreferenceWidgets::label(QStringLiteral("Image adjust"),
                                                 Typography::font(Typography::TextStyle::Headline), Palette::primary(), this));
    header()->addStretch(1);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_reset->setObjectName(QStringLiteral("resetImageAdjustments"));
    m_reset->setFlat(true);
    m_reset->setCursor(Qt::PointingHandCursor);
    m_reset->setFont(Typography::systemFont(11));
    QPalette link = m_reset->palette();
    link.setColor(QPalette::Active, QPalette::ButtonText, Palette::accent());
    link.setColor(QPalette::Inactive, QPalette::ButtonText, Palette::accent());
    // refresh() disables the button at neutral values; its own colour for that group makes the
    // link fade instead of staying in the accent colour.
    link.setColor(QPalette::Disabled, QPalette::ButtonText, Palette::tertiary());
    m_reset->setPalette(link);
    header()->addWidget(m_reset);

    AppState* s = &m_state;
    // The order must match the enum Row, which slider() and valueLabel() cast to an index. The
    // ranges are centred on the neutral values 0, 1 and 1, so a reset puts the sliders at position
    // 5000. The lambdas hold a plain pointer, so the state must outlive the section.
    m_rows[0] = RowParts{-0.5, 0.5, [s] { return s->imageBrightness(); }, [s](double v) { s->setImageBrightness(v); }};
    m_rows[1] = RowParts{0.5, 1.5, [s] { return s->imageContrast(); }, [s](double v) { s->setImageContrast(v); }};
    m_rows[2] = RowParts{0.0, 2.0, [s] { return s->imageSaturation(); }, [s](double v) { s->setImageSaturation(v); }};
    imageAdjustmentRow(m_rows[0], QStringLiteral("Brightness"));
    imageAdjustmentRow(m_rows[1], QStringLiteral("Contrast"));
    imageAdjustmentRow(m_rows[2], QStringLiteral("Saturation"));

    auto* caption = PreferenceWidgets::label(
        QStringLiteral("Baked into the recording, the live preview, RTMP, SRT and NDI output. Not Stage Display. "
                       "Moving a slider during a take changes the rest of that take from that frame on."),
        Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this);
    caption->setWordWrap(true);
    rows()->addWidget(caption);

    connect(m_reset, &QPushButton::clicked, this, &ImageAdjustmentSection::resetImageAdjustments);
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    m_refresh->watch(&m_state, &AppState::imageBrightnessChanged);
    m_refresh->watch(&m_state, &AppState::imageContrastChanged);
    m_refresh->watch(&m_state, &AppState::imageSaturationChanged);
    refresh();
}

void ImageAdjustmentSection::imageAdjustmentRow(RowParts& row, const QString& label)
{
    auto* top = new QHBoxLayout;
    top->addWidget(PreferenceWidgets::label(label, Typography::font(Typography::TextStyle::Body), Palette::primary(), this));
    top->addStretch(1);
    row.value = PreferenceWidgets::label(QString(), Typography::monospacedDigitFont(12), Palette::secondary(), this);
    top->addWidget(row.value);
    rows()->addLayout(top);

    row.slider = new QSlider(Qt::Horizontal, this);
    row.slider->setObjectName(label.toLower() + QStringLiteral("Slider"));
    row.slider->setAccessibleName(label);
    row.slider->setRange(0, kSliderSteps);
    row.slider->setSingleStep(kSliderSteps / 100);
    row.slider->setPageStep(kSliderSteps / 10);
    rows()->addWidget(row.slider);

    // Only the user's moves write: positions set by refresh() are blocked.
    connect(row.slider, &QSlider::valueChanged, this, [&row](int position) {
        // Brightness at position 7500 writes -0.5 + 1.0 * 7500 / 10000 = 0.25. Capturing row by
        // reference works because it is an element of the member array m_rows.
        row.write(row.low + (row.high - row.low) * double(position) / kSliderSteps);
    });
}

QSlider* ImageAdjustmentSection::slider(Row row) const
{
    return m_rows[int(row)].slider;
}

QLabel* ImageAdjustmentSection::valueLabel(Row row) const
{
    return m_rows[int(row)].value;
}

void ImageAdjustmentSection::resetImageAdjustments()
{
    m_state.setImageBrightness(0);
    m_state.setImageContrast(1);
    m_state.setImageSaturation(1);
}

void ImageAdjustmentSection::refresh()
{
    for (RowParts& row : m_rows) {
        const double value = row.read();
        // The text shows the stored value unlimited: a brightness of 0.8 reads "0.80" while its
        // slider stands at the end, 10000. A value that is not finite puts the slider in the
        // middle, as clamping would let NaN through to lround().
        row.value->setText(QString::number(value, 'f', 2));
        // A stored value outside the range sits at the slider's end.
        const double fraction = std::isfinite(value) ? std::clamp((value - row.low) / (row.high - row.low), 0.0, 1.0) : 0.5;
        // Unblocked, setValue() could write the clamped or rounded position back, turning a stored
        // 0.8 into 0.5 merely by showing it.
        const QSignalBlocker blocker(row.slider);
        row.slider->setValue(int(std::lround(fraction * kSliderSteps)));
    }
    const ImageAdjustment adjustment{m_state.imageBrightness(), m_state.imageContrast(), m_state.imageSaturation()};
    m_reset->setEnabled(!adjustment.isNeutral());
}

}  // namespace corvallet
