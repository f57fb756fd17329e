/*
 * Edits two bound values, the quality and the custom bitrate, and shows either the preset's figure
 * or the custom panel. The bindings are the source of what is on screen: user input goes through
 * choose() or chooseCustomMbps(), which write them, and refresh() reads both back and updates the
 * widgets. The bindings are observed as well, so a change made elsewhere reaches the screen by the
 * same path. While refresh() moves the slider it blocks the slider's signals, as showing a value
 * must not write one.
 */
#include "ui/preferences/QualityPicker.h"

#include "model/VideoBitrate.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

QString qualityPickerMbpsText(qint64 megabits)
{
    return QStringLiteral("%1 Mbps").arg(megabits);
}

// Cuts the fraction off towards zero, so 24.9 becomes 24. Infinity and NaN become 0, because
// converting them to an integer is undefined.
qint64 qualityPickerTruncated(double megabits)
{
    return std::isfinite(megabits) ? qint64(std::trunc(megabits)) : 0;
}

}  // namespace

QualityPicker::QualityPicker(Binding<VideoQuality> quality, Binding<double> customMbps, QWidget* parent)
    : QWidget(parent), m_quality(std::move(quality)), m_customMbps(std::move(customMbps))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_segments = new SegmentedControl(this);
    m_segments->setObjectName(QStringLiteral("quality"));
    m_segments->setAccessibleName(QStringLiteral("Quality"));
    // The tag carries the enum value as an int. The activated handler casts it back and refresh()
    // selects by it, so all three must use the same form.
    for (const VideoQuality value : allCases<VideoQuality>())
        m_segments->addSegment(rawValue(value), QVariant::fromValue(static_cast<int>(value)));
    column->addWidget(m_segments, 0, Qt::AlignLeading);

    m_presetLine = new QWidget(this);
    m_presetLine->setObjectName(QStringLiteral("presetLine"));
    auto* preset = new QHBoxLayout(m_presetLine);
    preset->setContentsMargins(0, 0, 0, 0);
    preset->setSpacing(4);
    preset->addWidget(PreferenceWidgets::label(QStringLiteral("Bitrate:"), Typography::font(Typography::TextStyle::Subheadline),
                                               Palette::secondary(), m_presetLine));
    m_presetBitrate = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Subheadline, Typography::Weight::Medium),
                                               Palette::primary(), m_presetLine);
    m_presetBitrate->setObjectName(QStringLiteral("presetBitrate"));
    preset->addWidget(m_presetBitrate);
    preset->addStretch(1);
    column->addWidget(m_presetLine);

    m_customPanel = new QWidget(this);
    m_customPanel->setObjectName(QStringLiteral("customPanel"));
    auto* custom = new QVBoxLayout(m_customPanel);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(PreferenceWidgets::label(QStringLiteral("Custom Bitrate"), Typography::font(Typography::TextStyle::Subheadline),
                                               Palette::secondary(), m_customPanel));
    header->addStretch(1);
    m_customBitrate = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Headline, Typography::Weight::Semibold),
                                               Palette::accent(), m_customPanel);
    m_customBitrate->setObjectName(QStringLiteral("customBitrate"));
    header->addWidget(m_customBitrate);
    custom->addLayout(header);
    m_slider = new QSlider(Qt::Horizontal, m_customPanel);
    m_slider->setObjectName(QStringLiteral("customSlider"));
    m_slider->setAccessibleName(QStringLiteral("Custom Bitrate"));
    // The same limits stand in the clamp in refresh() and have to change together with these.
    m_slider->setRange(5, 80);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(5);
    m_slider->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: %1; }").arg(Palette::accent().name()));
    custom->addWidget(m_slider);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const int megabits : kChipMegabits) {
        auto* chip = new QPushButton(QString::number(megabits), m_customPanel);
        chip->setObjectName(QStringLiteral("chip%1").arg(megabits));
        chip->setAccessibleName(qualityPickerMbpsText(megabits));
        chip->setFlat(true);
        // A click on a checkable button flips its own state, even on the chip already chosen. The
        // refresh() that follows the click sets the state again from the stored bitrate.
        chip->setCheckable(true);
        chip->setFont(Typography::font(Typography::TextStyle::Caption, Typography::Weight::Medium));
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, megabits] { chooseCustomMbps(megabits); });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    custom->addLayout(chips);
    column->addWidget(m_customPanel);

    connect(m_segments, &SegmentedControl::activated, this, [this](int index) {
        if (index >= 0 && index < m_segments->count())
            choose(static_cast<VideoQuality>(m_segments->segments().at(index).tag.toInt()));
    });
    // Connected only after setRange(), which moves the slider from 0 to 5 and would otherwise
    // write 5 over the stored bitrate while the picker is being built.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { chooseCustomMbps(value); });
    m_quality.observe(this, [this] { refresh(); });
    m_customMbps.observe(this, [this] { refresh(); });
    refresh();
}

// Choosing the custom quality leaves the stored bitrate as it is; a preset overwrites it. The
// closing refresh() may repeat one set off by the observers, which does no harm since it sets the
// same values again.
void QualityPicker::choose(VideoQuality quality)
{
    m_quality.set(quality);
    if (quality != VideoQuality::custom)
        m_customMbps.set(VideoBitrate::belowUHD(quality, 0));
    refresh();
}

// Stores the figure as given, without clamping, and does not touch the quality.
void QualityPicker::chooseCustomMbps(double megabits)
{
    m_customMbps.set(megabits);
    refresh();
}

void QualityPicker::refresh()
{
    const VideoQuality quality = m_quality.value();
    const double custom = m_customMbps.value();
    m_segments->setCurrentTag(QVariant::fromValue(static_cast<int>(quality)));
    const bool isCustom = quality == VideoQuality::custom;
    m_presetLine->setVisible(!isCustom);
    m_customPanel->setVisible(isCustom);
    // This also runs for the custom quality, but the line that holds the text is hidden then.
    m_presetBitrate->setText(qualityPickerMbpsText(VideoBitrate::belowUHD(quality, 0)));
    m_customBitrate->setText(qualityPickerMbpsText(qualityPickerTruncated(custom)));
    {
        // A stored figure outside the slider's range stays as it is until the
        // user moves the slider.
        const QSignalBlocker blocker(m_slider);
        // A stored 120.7 reads "120 Mbps" above while the slider rests at 80. Without the blocker,
        // valueChanged would store that 80.
        m_slider->setValue(int(std::clamp<qint64>(qualityPickerTruncated(custom), 5, 80)));
    }
    for (QPushButton* chip : m_chips) {
        // Compares the untruncated bitrate, so 25 lights the "25" chip while 25.5 lights none,
        // although the label reads "25 Mbps" for both. The chip's text is parsed here and has to
        // stay a bare number.
        const bool selected = custom == chip->text().toDouble();
        chip->setChecked(selected);
        const QColor background = selected ? Palette::accent() : Palette::withOpacity(Palette::white(), 0.08);
        const QColor text = selected ? Palette::white() : Palette::primary();
        // HexArgb keeps the alpha of the faint white background; the default colour name would
        // drop it and paint the chip solid white.
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 11px;"
                                           " padding: 5px 10px; }")
                                .arg(background.name(QColor::HexArgb), text.name(QColor::HexArgb)));
    }
}

}  // namespace corvallet
