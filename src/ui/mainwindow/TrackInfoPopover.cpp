/*
 * Builds the panel once and then keeps it current from the audio setup's signals. Changes of
 * devices, buses, matrix or monitor source run refresh(), which rewrites the texts and rebuilds
 * the routing rows; level changes take a shorter path that sets only the meter. The switch and the
 * setup drive each other, so refresh() blocks the switch's signals while it copies the state back.
 * The setup is held by a weak pointer and may go away before the panel.
 */
#include "TrackInfoPopover.h"
#include "ui/kit/PlainToolTip.h"

#include "LiveOutputMixerButton.h"
#include "MeterPopoverStyle.h"
#include "MeterRoutingText.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

// The initialisers depend on the order of the members in the class: m_routing must exist before
// its layout, and m_outputHeader before the button placed in it. Widgets made here without a
// parent get one when their layout takes them in.
TrackInfoPopover::TrackInfoPopover(AudioSetupManager& audioSetup, const AudioTrack& track, int trackIndex,
                                   QWidget* parent, std::function<QWidget*()> outputMixer)
    : QWidget(parent),
      m_audioSetup(&audioSetup),
      m_track(track),
      m_trackIndex(trackIndex),
      m_meter(new LevelMeterWidget),
      m_input(MeterPopoverStyle::value(QString())),
      m_switch(new ToggleSwitch(QStringLiteral("Monitor audio"))),
      m_monitor(MeterPopoverStyle::detail(QString())),
      m_routing(new QWidget),
      m_routingLayout(new QVBoxLayout(m_routing)),
      m_outputHeader(new QWidget(this)),
      m_mixerButton(new LiveOutputMixerButton(std::move(outputMixer), m_outputHeader))
{
    auto* outputHeader = new QHBoxLayout(m_outputHeader);
    outputHeader->setContentsMargins(0, 0, 0, 0);
    outputHeader->setSpacing(6);
    outputHeader->addWidget(MeterPopoverStyle::caption(QStringLiteral("OUTPUT"), QStringLiteral("speaker.wave.2.fill"),
                                                       Palette::withOpacity(Palette::cyan(), 0.8)));
    outputHeader->addStretch();
    outputHeader->addWidget(m_mixerButton);
    setMinimumWidth(220 - 24);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(MeterPopoverStyle::title(track.name));
    header->addStretch();
    m_meter->setTint(Palette::green());
    m_meter->setZones(0.7f, 0.85f);
    m_meter->setFixedSize(60, 7);
    header->addWidget(m_meter);
    layout->addLayout(header);
    layout->addWidget(MeterPopoverStyle::separator());

    auto* input = new QVBoxLayout;
    input->setSpacing(4);
    input->addWidget(MeterPopoverStyle::caption(QStringLiteral("INPUT"), QStringLiteral("mic.fill"),
                                                Palette::withOpacity(Palette::green(), 0.8)));
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(6);
    inputRow->addWidget(m_input);
    // Channels are stored from 0 and shown from 1, so index 0 reads "Ch 1". The value is widened
    // before the addition.
    inputRow->addWidget(MeterPopoverStyle::detail(QStringLiteral("Ch ") + QString::number(qint64(track.channelIndex) + 1)));
    inputRow->addStretch();
    input->addLayout(inputRow);
    layout->addLayout(input);
    layout->addWidget(MeterPopoverStyle::separator());

    m_switch->setCompact(true);
    m_switch->setTint(Palette::green());
    m_switch->setFont(Typography::systemFont(11, Typography::Weight::Semibold));
    layout->addWidget(m_switch);
    layout->addWidget(m_monitor);
    m_routingLayout->setContentsMargins(0, 0, 0, 0);
    m_routingLayout->setSpacing(4);
    layout->addWidget(m_routing);

    connect(m_switch, &ToggleSwitch::toggled, this, [this](bool on) { setMonitoring(on); });
    // These signals share one signature, so a single loop connects them; any of them may change a
    // text or a route, and each runs the full refresh.
    for (auto signal : {&AudioSetupManager::monitorSourceChanged, &AudioSetupManager::outputMatrixChanged,
                        &AudioSetupManager::outputBusesChanged, &AudioSetupManager::outputDevicesChanged,
                        &AudioSetupManager::inputDevicesChanged, &AudioSetupManager::pgmDeviceChanged})
        connect(&audioSetup, signal, this, [this] { refresh(); });
    // Levels change far more often than routing, so this does not rebuild anything. A track index
    // past the end of the list shows as silence.
    connect(&audioSetup.meters(), &AudioMeters::trackLevelsChanged, this, [this] {
        if (!m_audioSetup)
            return;
        const QList<float> levels = m_audioSetup->meters().trackLevels();
        m_meter->setLevel(m_trackIndex < levels.size() ? levels[m_trackIndex] : 0.0f);
    });
    // The signal reports later changes only, so the first level is read here.
    const QList<float> levels = audioSetup.meters().trackLevels();
    m_meter->setLevel(trackIndex < levels.size() ? levels[trackIndex] : 0.0f);
    refresh();
}

bool TrackInfoPopover::isMonitoring() const
{
    return m_audioSetup && MeterRoutingText::isMonitoring(m_audioSetup->monitorSource(), m_track.id);
}

void TrackInfoPopover::setMonitoring(bool on)
{
    // The call below flips the monitor rather than setting it, so asking for the state it already
    // has must stop here, or it would be reversed.
    if (!m_audioSetup || on == isMonitoring())
        return;
    m_audioSetup->toggleMonitoring(MonitorSource::track(m_track.id));
    // Reads the state back, so the switch shows what the setup really holds even if the toggle had
    // no effect.
    refresh();
}

QString TrackInfoPopover::inputLine() const
{
    return m_input->text();
}

QString TrackInfoPopover::monitorLine() const
{
    return m_monitor->text();
}

QStringList TrackInfoPopover::routingLines() const
{
    return m_routingLines;
}

void TrackInfoPopover::refresh()
{
    if (!m_audioSetup)
        return;
    AudioSetupManager& setup = *m_audioSetup;
    m_input->setText(MeterRoutingText::inputDeviceText(setup.effectiveInputDevice(m_track), setup.pgmDevice()));
    const bool monitoring = isMonitoring();
    if (m_switch->isChecked() != monitoring) {
        // Without the block, setChecked could emit toggled and run setMonitoring() from inside the
        // refresh.
        const QSignalBlocker block(m_switch);
        m_switch->setChecked(monitoring);
    }
    m_switch->setToolTip(plainToolTip(monitoring ? QStringLiteral("Stop listening to this track")
                                    : QStringLiteral("Listen to this track on your monitoring output")));
    m_monitor->setText(MeterRoutingText::monitorOutputText(setup.effectiveMonitorOutputDevice()));

    // The header outlives the rows rebuilt under it and stays shown while
    // there is routing (hiding it would close the mixer opened from it).
    m_routingLayout->removeWidget(m_outputHeader);
    // Has to follow the header's removal above, so that the clearing does not reach it. On the
    // first refresh the header is not in the layout yet, and removing it then does nothing.
    MeterPopoverStyle::clear(m_routingLayout);
    m_routingLines.clear();
    m_routingLayout->addWidget(MeterPopoverStyle::separator());
    const auto routed =
        MeterRoutingText::routedOutputs(m_trackIndex, setup.outputMatrix(), setup.outputBuses(), setup.outputDevices());
    // Leaving the layout does not change the header's parent, so without routes it remains a
    // hidden child of the panel, ready for the next refresh.
    m_outputHeader->setVisible(!routed.isEmpty());
    if (routed.isEmpty()) {
        m_routingLines.append(QStringLiteral("No output routing"));
        m_routingLayout->addWidget(MeterPopoverStyle::caption(QStringLiteral("No output routing"),
                                                              QStringLiteral("speaker.slash.fill"), Palette::secondary()));
    } else {
        m_routingLayout->addWidget(m_outputHeader);
        for (const auto& output : routed) {
            // For a bus "Out 1" on the device "Studio" with the label "Ch 1", detail is "→ Studio
            // Ch 1" and the line kept for routingLines() is "Out 1 → Studio Ch 1". The row shows
            // the same two parts in separate labels.
            const QString detail =
                QStringLiteral("\u2192 ") + output.deviceText + QLatin1Char(' ') + MeterRoutingText::channelLabel(output.bus);
            m_routingLines.append(output.bus.name + QLatin1Char(' ') + detail);
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(6);
            rowLayout->addWidget(MeterPopoverStyle::value(output.bus.name));
            rowLayout->addWidget(MeterPopoverStyle::detail(detail));
            rowLayout->addStretch();
            m_routingLayout->addWidget(row);
        }
    }
    // The number of rows may have changed, so the panel takes the size its new content asks for.
    adjustSize();
}

}  // namespace corvallet
