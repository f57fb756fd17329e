/*
 * Builds a fixed column of header, device line and source list, then fills it from the audio
 * setup. Two paths feed it: changes of the matrix, devices, tracks or playback source names go to
 * refresh(), which rewrites the device line and rebuilds the source rows, while level changes only
 * move the meter. The bus is a copy taken at construction, so a later change to the caller's bus
 * does not reach the title or the device line.
 */
#include "OutputBusInfoPopover.h"

#include "MeterPopoverStyle.h"
#include "MeterRoutingText.h"
#include "audio/AudioMeters.h"
#include "audio/AudioSetupManager.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/kit/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

// m_sources must stay declared before m_sourcesLayout: members are initialised in the order of
// declaration, and the layout is constructed on that widget. The meter and the sources widget
// start without a parent and get this one through the layouts.
OutputBusInfoPopover::OutputBusInfoPopover(AudioSetupManager& audioSetup, const OutputBus& bus, int busIndex,
                                           QWidget* parent)
    : QWidget(parent),
      m_audioSetup(&audioSetup),
      m_bus(bus),
      m_busIndex(busIndex),
      m_meter(new LevelMeterWidget),
      m_device(MeterPopoverStyle::value(QString())),
      m_sources(new QWidget),
      m_sourcesLayout(new QVBoxLayout(m_sources))
{
    setMinimumWidth(240 - 24);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(MeterPopoverStyle::title(bus.name));
    header->addStretch();
    m_meter->setTint(Palette::green());
    m_meter->setZones(0.7f, 0.85f);
    m_meter->setFixedSize(80, 8);
    header->addWidget(m_meter);
    layout->addLayout(header);
    layout->addWidget(MeterPopoverStyle::separator());
    auto* device = new QVBoxLayout;
    device->setSpacing(4);
    device->addWidget(MeterPopoverStyle::caption(QStringLiteral("OUTPUT DEVICE"), QStringLiteral("speaker.wave.2.fill"),
                                                 Palette::withOpacity(Palette::cyan(), 0.8)));
    device->addWidget(m_device);
    layout->addLayout(device);
    layout->addWidget(MeterPopoverStyle::separator());
    m_sourcesLayout->setContentsMargins(0, 0, 0, 0);
    m_sourcesLayout->setSpacing(4);
    layout->addWidget(m_sources);

    // The four signals fit in one list only because their member function types are the same; one
    // with other arguments would need its own connect.
    for (auto signal : {&AudioSetupManager::outputMatrixChanged, &AudioSetupManager::outputDevicesChanged,
                        &AudioSetupManager::tracksChanged, &AudioSetupManager::playbackSourceNamesChanged})
        connect(&audioSetup, signal, this, [this] { refresh(); });
    auto level = [this] {
        if (!m_audioSetup)
            return;
        const QList<float> levels = m_audioSetup->meters().outputBusLevels();
        // A bus without an entry in the levels reads as silent: index 2 with two levels gives 0.
        m_meter->setLevel(m_busIndex < levels.size() ? levels[m_busIndex] : 0.0f);
    };
    connect(&audioSetup.meters(), &AudioMeters::outputBusLevelsChanged, this, level);
    // The connections report only later changes, so the meter and the rows get their first content
    // by hand.
    level();
    refresh();
}

QString OutputBusInfoPopover::deviceLine() const
{
    return m_device->text();
}

QStringList OutputBusInfoPopover::sourceLines() const
{
    return m_sourceLines;
}

void OutputBusInfoPopover::refresh()
{
    if (!m_audioSetup)
        return;
    AudioSetupManager& setup = *m_audioSetup;
    m_device->setText(MeterRoutingText::busDeviceLine(m_bus, setup.outputDevices()));
    // The old rows have to go before the new ones are added, or each refresh would put another set
    // below the last.
    MeterPopoverStyle::clear(m_sourcesLayout);
    m_sourceLines = MeterRoutingText::routedSources(m_busIndex, setup.outputMatrix(),
                                                    [&setup](int row) { return setup.sourceRowName(row); });
    if (m_sourceLines.isEmpty()) {
        // The placeholder joins the list after the test for emptiness. The list therefore has at
        // least one line after a refresh, and its size is not a count of routed sources.
        m_sourceLines.append(QStringLiteral("No sources routed"));
        m_sourcesLayout->addWidget(MeterPopoverStyle::caption(QStringLiteral("No sources routed"),
                                                              QStringLiteral("speaker.slash.fill"), Palette::secondary()));
    } else {
        m_sourcesLayout->addWidget(MeterPopoverStyle::caption(QStringLiteral("ROUTED SOURCES"),
                                                              QStringLiteral("arrow.triangle.branch"),
                                                              Palette::withOpacity(Palette::accent(), 0.9)));
        for (const QString& name : m_sourceLines)
            m_sourcesLayout->addWidget(MeterPopoverStyle::value(name));
    }
    // The number of rows decides the height, so the panel takes its new preferred size after each
    // rebuild.
    adjustSize();
}

}  // namespace corvallet
