#pragma once

#include "audio/OutputBus.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace corvallet {

class AudioSetupManager;
class LevelMeterWidget;

// The panel of an output bus's toolbar meter: its live level, the device and
// channel it plays on, and the sources routed into it.
class OutputBusInfoPopover : public QWidget {
public:
    OutputBusInfoPopover(AudioSetupManager& audioSetup, const OutputBus& bus, int busIndex, QWidget* parent = nullptr);

    QString deviceLine() const;
    // The routed sources' names, or "No sources routed".
    QStringList sourceLines() const;
    LevelMeterWidget* meter() const { return m_meter; }

private:
    void refresh();

    QPointer<AudioSetupManager> m_audioSetup;
    OutputBus m_bus;
    int m_busIndex;
    LevelMeterWidget* m_meter;
    QLabel* m_device;
    QWidget* m_sources;
    QVBoxLayout* m_sourcesLayout;
    QStringList m_sourceLines;
};

}  // namespace corvallet
