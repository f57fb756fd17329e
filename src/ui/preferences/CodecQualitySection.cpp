/*
 * Builds the codec and quality rows and ties them to the application state. A click on a codec
 * segment writes the state; the state's change signal then runs refresh(), which selects the
 * segment, sets the help text and shows or hides the quality row. The quality picker works through
 * two bindings, each made of a reader, a writer and a subscription, which hold a guarded pointer
 * and fall back to fixed values once the state is gone.
 */
#include "ui/preferences/CodecQualitySection.h"

#include "appstate/AppState.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/QualityPicker.h"
#include "ui/preferences/RecordingSettingsRow.h"
#include "ui/preferences/RecordingSettingsRules.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace corvallet {

CodecQualitySection::CodecQualitySection(Environment env, QWidget* parent) : QWidget(parent), m_env(env)
{
    AppState* app = m_env.appState;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Codec: H.264 or ProRes LT; HEVC is not offered here.
    auto* codec = new QWidget(this);
    auto* codecColumn = new QVBoxLayout(codec);
    codecColumn->setContentsMargins(0, 0, 0, 0);
    codecColumn->setSpacing(4);
    m_codec = new SegmentedControl(codec);
    m_codec->setObjectName(QStringLiteral("videoCodec"));
    // The tag carries the enum value as an int, and the click handler casts it back, so the codec
    // chosen does not depend on the order of the segments.
    m_codec->addSegment(rawValue(VideoCodec::h264), QVariant::fromValue(static_cast<int>(VideoCodec::h264)));
    m_codec->addSegment(rawValue(VideoCodec::proResLT), QVariant::fromValue(static_cast<int>(VideoCodec::proResLT)));
    m_codec->setMaximumWidth(300);
    codecColumn->addWidget(m_codec, 0, Qt::AlignLeading);
    m_codecHelp = RecordingSettingsRow::help(QString(), Palette::secondary(), codec);
    m_codecHelp->setObjectName(QStringLiteral("codecHelp"));
    codecColumn->addWidget(m_codecHelp);
    column->addWidget(RecordingSettingsRow::labelled(QStringLiteral("Video Codec"), codec, false, this));

    // Quality, with the custom bitrate kept as whole megabits.
    const QPointer<AppState> state(app);
    Binding<VideoQuality> quality(
        [state] { return state ? state->videoQuality() : VideoQuality::medium; },
        [state](const VideoQuality& value) {
            if (state)
                state->setVideoQuality(value);
        },
        [state](const QObject* context, std::function<void()> onChange) {
            return state ? QObject::connect(state.data(), &AppState::videoQualityChanged, context, std::move(onChange))
                         : QMetaObject::Connection();
        });
    Binding<double> customMbps(
        [state] { return state ? double(state->customBitrateMbps()) : 25.0; },
        [state](const double& value) {
            // NaN and infinity stop here, since converting them to int is undefined. Other values
            // are cut toward zero: 37.9 is stored as 37.
            if (!state || !std::isfinite(value))
                return;
            const double whole = std::trunc(value);
            // Checked after truncation, so 2147483647.5 still passes as 2147483647, while
            // 2147483648 is ignored and the setting keeps its old value.
            if (whole < double(std::numeric_limits<int>::min()) || whole > double(std::numeric_limits<int>::max()))
                return;
            state->setCustomBitrateMbps(int(whole));
        },
        [state](const QObject* context, std::function<void()> onChange) {
            return state ? QObject::connect(state.data(), &AppState::customBitrateMbpsChanged, context, std::move(onChange))
                         : QMetaObject::Connection();
        });
    m_picker = new QualityPicker(quality, customMbps, this);
    m_qualityRow = RecordingSettingsRow::labelled(QStringLiteral("Quality"), m_picker, true, this);
    m_qualityRow->setObjectName(QStringLiteral("qualityRow"));
    column->addWidget(m_qualityRow);

    connect(m_codec, &SegmentedControl::activated, this, [this](int index) {
        if (m_env.appState && index >= 0 && index < m_codec->count())
            m_env.appState->setVideoCodec(static_cast<VideoCodec>(m_codec->segments().at(index).tag.toInt()));
    });
    if (app)
        connect(app, &AppState::videoCodecChanged, this, &CodecQualitySection::refresh);
    // The signal reports later changes only, so the first selection, help text and row visibility
    // are set here.
    refresh();
}

void CodecQualitySection::refresh()
{
    const VideoCodec codec = m_env.appState ? m_env.appState->videoCodec() : VideoCodec::h264;
    m_codec->setCurrentTag(QVariant::fromValue(static_cast<int>(codec)));
    m_codecHelp->setText(RecordingSettingsRules::codecHelp(codec));
    // A host may have moved the row under another parent and destroyed it there; the guarded
    // pointer is then null.
    if (m_qualityRow)
        m_qualityRow->setVisible(codec != VideoCodec::proResLT);
}

}  // namespace corvallet
