// The new-show wizard's timecode set-up step: the chosen source's input and
// the readout that shows it arriving.
#include "ui/wizard/NewShowPages.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "audio/WizardMediaProbe.h"
#include "platform/net/NetworkInterfaces.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"
#include "ui/wizard/WizardControls.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {
using Console = NewShowState::Console;
using MediaServer = NewShowState::MediaServer;
using TC = NewShowState::TC;
}  // namespace

// Builds the page for the source chosen at this moment: tc is copied once, so a later change of
// source shows up only when the page is built again. The widgets belong to the page, while the
// services and the probe are borrowed and may be null, which is why uses of them are guarded.
QWidget* newShowTimecodeSetupPage(const NewShowPageContext& ctx)
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    const TC tc = ctx.state.tc;
    // Shown: the chosen source goes on and becomes the one followed.
    if (ctx.services.applyLinkChoices)
        ctx.services.applyLinkChoices(ctx.state);
    AudioSetupManager* audio = ctx.services.audio;
    NetworkTimecodeManager* timecode = ctx.services.timecode;
    AppState* appState = ctx.services.appState;
    WizardMediaProbe* probe = ctx.probe;
    column->addWidget(sectionLabel(QStringLiteral("Configure"), page));

    LevelMeterWidget* meter = nullptr;
    QLabel* channelText = nullptr;
    // Starts as a function that does nothing, so the call at the end of the page needs no test of
    // the source. The LTC branch replaces it before connecting the device picker, whose handler
    // keeps its own copy.
    std::function<void()> probeLTC = [] {};
    if (tc == TC::ltc) {
        auto* devices = new QComboBox(page);
        devices->setObjectName(QStringLiteral("ltcInputPicker"));
        devices->addItem(QStringLiteral("Choose\u2026"), QString());
        auto* channel = new QComboBox(page);
        channel->setObjectName(QStringLiteral("ltcChannelPicker"));
        if (audio)
            for (const AudioDevice& device : audio->inputDevices())
                devices->addItem(device.name, device.uid);
        column->addLayout(labelledField(QStringLiteral("Audio input"), devices, page));
        column->addLayout(labelledField(QStringLiteral("Channel"), channel, page));
        auto fillChannels = [audio, channel] {
            fillChannelPicker(channel, audio ? audio->ltcDevice() : std::nullopt, audio ? audio->ltcChannelIndex() : 0);
        };
        // The first fill comes before the channel handler is connected, so it writes nothing back
        // to the audio manager.
        fillChannels();
        // Only a device picked since the wizard's reset runs the probe.
        probeLTC = [ctx, audio, probe] {
            if (!probe || !audio)
                return;
            if (ctx.state.ltcPicked)
                ctx.wizard.probeAudio(true);
            else
                probe->stop();
        };
        // Connected after the picker has been filled, because adding the first item already moves
        // the current index from -1 to 0. The context is captured by copy: the caller's is a local
        // that is gone by the time a device is picked, while the state it refers to lives on in
        // the wizard.
        QObject::connect(devices, &QComboBox::currentIndexChanged, page, [ctx, audio, devices, fillChannels, probeLTC](int) {
            if (!audio)
                return;
            // The device is looked up afresh by its uid, so one unplugged since the list was
            // filled gives no match. It is then treated like the "Choose" entry: the LTC device is
            // cleared and the probe stops.
            const QString uid = devices->currentData().toString();
            std::optional<AudioDevice> chosen;
            for (const AudioDevice& device : audio->inputDevices())
                if (device.uid == uid)
                    chosen = device;
            ctx.state.ltcPicked = chosen.has_value();
            audio->setLtcDevice(chosen);
            const int count = NewShowState::channelCount(chosen);
            // Keeps the channel inside the new device: with index 5 kept from a larger device and
            // a new one of 2 channels, the index becomes 1. This must come before the channel
            // picker is refilled and the probe started, as both read the index from the audio
            // manager.
            if (audio->ltcChannelIndex() >= count)
                audio->setLtcChannelIndex(count - 1);
            fillChannels();
            probeLTC();
        });
        // An index of -1 means that the picker has no current item, as when it is emptied for a
        // refill, and must not reach the audio manager. A real index also goes straight to the
        // probe, which changes channel without being configured again.
        QObject::connect(channel, &QComboBox::currentIndexChanged, page, [audio, probe](int index) {
            if (!audio || index < 0)
                return;
            audio->setLtcChannelIndex(index);
            if (probe)
                probe->setChannel(index);
        });
        channelText = pageText(QString(), 11, Palette::secondary(), page);
        meter = new LevelMeterWidget(page);
        meter->setObjectName(QStringLiteral("ltcLevelMeter"));
        meter->setFixedSize(240, 8);
        meter->setZones(0.7f, 0.85f);
    } else if (tc == TC::mtc) {
        column->addWidget(pageText(QStringLiteral("MTC is read from every connected MIDI input automatically."), 13,
                                   Palette::primary(), page));
    } else if (tc == TC::sacn || tc == TC::artnet) {
        auto* interfaces = new QComboBox(page);
        interfaces->setObjectName(QStringLiteral("networkInterfacePicker"));
        interfaces->addItem(QStringLiteral("All interfaces"), QString());
        for (const NetworkInterfaceOption& option : listNetworkInterfaces())
            interfaces->addItem(option.name + QStringLiteral(", ") + option.address, option.address);
        // findData gives -1 for an address that is not listed, and the picker then shows its first
        // entry, "All interfaces". The index is set before the handler is connected, so showing
        // the stored choice does not write it back.
        if (timecode)
            interfaces->setCurrentIndex(std::max(0, interfaces->findData(timecode->networkInterfaceIP())));
        QObject::connect(interfaces, &QComboBox::currentIndexChanged, page, [timecode, interfaces](int) {
            if (timecode)
                timecode->setNetworkInterfaceIP(interfaces->currentData().toString());
        });
        column->addLayout(labelledField(QStringLiteral("Network interface"), interfaces, page));
    } else if (tc == TC::disguise) {
        column->addWidget(pageText(QStringLiteral("Enable d3 \u2192 Show control \u2192 OSC feedback "
                                                  "(/d3/showcontrol/timecodeposition) pointed at this computer. "
                                                  "disguise only sends its timecode when no LTC signal is locked."),
                                   12, Palette::secondary(), page));
    }

    column->addWidget(sectionLabel(QStringLiteral("Test"), page));
    auto* readout = new PlainLabel(page);
    readout->setObjectName(QStringLiteral("timecodeReadout"));
    readout->setAlignment(Qt::AlignCenter);
    readout->setFont(Typography::monospacedFont(44, Typography::Weight::Semibold));
    readout->setContentsMargins(0, 10, 0, 10);
    column->addWidget(readout);
    if (tc == TC::ltc) {
        column->addWidget(channelText);
        column->addWidget(meter);
        auto* warning = pageText(QStringLiteral("Audio device not responding. Pick another device."), 12,
                                 Palette::yellow(), page);
        // Set once by hand, since the signal reports later changes only. The warning is the
        // context of the connection, so the longer-lived probe drops it when the page goes.
        warning->setVisible(probe && probe->deviceNotResponding());
        if (probe)
            QObject::connect(probe, &WizardMediaProbe::deviceNotRespondingChanged, warning,
                    [warning, probe] { warning->setVisible(probe->deviceNotResponding()); });
        column->addWidget(warning);
    }
    CheckRow* arriving = checkRow(false, NewShowState::rawValue(tc) + QStringLiteral(" arriving"),
                                  QStringLiteral("waiting\u2026"), page);
    arriving->setObjectName(QStringLiteral("timecodeArriving"));
    column->addWidget(arriving);

    // LTC is judged by the probe's text: anything other than the resting timecode counts as
    // arriving. The other sources have a receiving flag of their own in the timecode manager.
    // Without the service it asks, a source counts as not arriving.
    auto isArriving = [tc, timecode, probe]() -> bool {
        switch (tc) {
        case TC::none:
            return false;
        case TC::ltc:
            return probe && probe->tc() != QString::fromLatin1(WizardMediaProbe::kRestingTimecode);
        case TC::mtc:
            return timecode && timecode->mtcReceiving();
        case TC::sacn:
            return timecode && timecode->sacnReceiving();
        case TC::artnet:
            return timecode && timecode->artnetReceiving();
        case TC::disguise:
            return timecode && timecode->disguiseReceiving();
        }
        return false;
    };
    // Redraws the whole test block from current values, so one function can serve all the signals
    // below, whatever arguments they carry.
    auto refresh = [tc, appState, probe, audio, readout, arriving, channelText, meter, isArriving] {
        const bool on = isArriving();
        QString text = QString::fromLatin1(WizardMediaProbe::kRestingTimecode);
        // LTC is read from the wizard's own probe, the other sources from the app's timecode
        // clock. Where the one needed is missing, the resting timecode stays.
        if (tc == TC::ltc)
            text = probe ? probe->tc() : text;
        else if (appState)
            text = appState->timecodeClock().currentLTC();
        readout->setText(text);
        QPalette palette = readout->palette();
        palette.setColor(QPalette::WindowText, on ? Palette::primary() : Palette::secondary());
        readout->setPalette(palette);
        arriving->setPassed(on);
        arriving->setDetail(on ? QStringLiteral("locked") : QStringLiteral("waiting\u2026"));
        // The channel text and the meter exist on the LTC page only, so their null tests also keep
        // this part from running for other sources. Channels are counted from 0 inside and from 1
        // on screen: index 0 reads "Channel 1".
        if (channelText && audio)
            channelText->setText(QStringLiteral("Channel %1").arg(audio->ltcChannelIndex() + 1));
        if (meter && probe)
            meter->setLevel(probe->level());
    };
    refresh();
    if (timecode) {
        // All four signals are connected whatever the source; one from another source merely
        // redraws the same values. The page is the context, so these connections end with it.
        for (auto signal : {&NetworkTimecodeManager::mtcReceivingChanged, &NetworkTimecodeManager::sacnReceivingChanged,
                            &NetworkTimecodeManager::artnetReceivingChanged,
                            &NetworkTimecodeManager::disguiseReceivingChanged})
            QObject::connect(timecode, signal, page, refresh);
    }
    if (appState)
        QObject::connect(&appState->timecodeClock(), &TimecodeClock::currentLTCChanged, page, refresh);
    if (probe) {
        QObject::connect(probe, &WizardMediaProbe::tcChanged, page, refresh);
        QObject::connect(probe, &WizardMediaProbe::levelChanged, page, refresh);
    }
    if (audio)
        QObject::connect(audio, &AudioSetupManager::ltcChannelIndexChanged, page, refresh);
    // Comes last, when the readout is already listening to the probe. On a return to this page
    // with a device picked earlier, it starts the probe again, which the wizard stopped before
    // building the page.
    probeLTC();
    return page;
}

}  // namespace corvallet
