// The capture steps of the new-show wizard: the programme picture (camera or
// NDI source, with its preview) and the programme sound (input, channel,
// level and monitoring).
#include "ui/wizard/NewShowPages.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "audio/WizardMediaProbe.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/SourcePreviewFeed.h"
#include "ui/wizard/WizardControls.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace corvallet {

namespace {
using Console = NewShowState::Console;
using MediaServer = NewShowState::MediaServer;
using TC = NewShowState::TC;
}  // namespace

// Builds the page around state that lives elsewhere: the widgets pass a choice to the app state,
// the hold or a manager, and the signals that come back run refresh, which rewrites the widgets
// from that state. Each service may be null; the page still builds, with less in it. It has no
// parent when returned, so the caller must take it over.
QWidget* newShowCameraPage(const NewShowPageContext& ctx)
{
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    row->setAlignment(Qt::AlignTop);
    auto* leftColumn = new QWidget(page);
    leftColumn->setFixedWidth(300);
    auto* left = pageColumn(leftColumn, 14);
    row->addWidget(leftColumn, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->setSpacing(14);
    right->setAlignment(Qt::AlignTop);
    row->addLayout(right, 1);
    AppState* appState = ctx.services.appState;
    CameraManager* camera = ctx.services.camera;
    NDIManager* ndi = ctx.services.ndi;
    // A camera chosen while a take records is held until the take ends.
    const QPointer<CameraChoiceHold> hold(ctx.wizard.cameraChoice());

    left->addWidget(sectionLabel(QStringLiteral("Source"), leftColumn));
    auto* mode = new SegmentedControl(leftColumn);
    mode->setObjectName(QStringLiteral("videoSourceModePicker"));
    mode->addSegment(QStringLiteral("Camera"));
    mode->addSegment(QStringLiteral("NDI"));
    // Without an app state the page shows Camera, the same fallback as the feed's mode below.
    mode->setCurrentIndex(appState && appState->videoSourceMode() == VideoSourceMode::ndi ? 1 : 0);
    left->addWidget(mode);
    auto* sourceLabel = fieldLabel(QStringLiteral("Camera"), false, leftColumn);
    left->addWidget(sourceLabel);
    auto* sources = new QComboBox(leftColumn);
    sources->setObjectName(QStringLiteral("videoSourcePicker"));
    left->addWidget(sources);
    auto* noRuntime = pageText(QStringLiteral("The NDI SDK is not installed. Get the NDI runtime from ndi.video, then "
                                              "restart Corvallet."),
                               12, Palette::secondary(), leftColumn);
    noRuntime->setObjectName(QStringLiteral("ndiMissingNote"));
    left->addWidget(noRuntime);

    // The preview comes from the source's own frames, fitted into 16:9. A
    // camera opens once, so the camera manager runs the preview: it shares
    // the capture session's frames, or starts its session for the page while
    // nothing captures, and a take that starts takes that session over.
    // While a take records, a camera chosen here is not opened (the take
    // holds the device): the box says when the choice applies.
    right->addWidget(sectionLabel(QStringLiteral("Preview"), page));
    auto* preview = new PlainLabel(page);
    preview->setObjectName(QStringLiteral("videoPreview"));
    preview->setFixedSize(384, 216);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFont(Typography::font(Typography::TextStyle::Caption));
    preview->setStyleSheet(QStringLiteral("background: black; border: 1px solid rgba(255, 255, 255, 26); "
                                          "border-radius: 8px; color: %1;")
                               .arg(Palette::secondary().name()));
    right->addWidget(preview);
    // A child of the page, so it goes when the page goes. Its destroyed signal is what ends the
    // preview request.
    auto* feed = new SourcePreviewFeed(camera, ndi, page);
    feed->setMode(appState ? appState->videoSourceMode() : VideoSourceMode::camera);
    feed->setActive(true);
    // Scaled to fit inside 384 by 216 with its proportions kept: a 1920 by 1080 frame fills the
    // box, while 640 by 480 becomes 288 by 216 and is centred.
    QObject::connect(feed, &SourcePreviewFeed::frameReady, preview, [preview](const QImage& image) {
        preview->setPixmap(QPixmap::fromImage(image.scaled(preview->size(), Qt::KeepAspectRatio,
                                                           Qt::SmoothTransformation)));
    });

    // Asks the manager for the selected camera's picture while the page
    // shows a camera and no choice waits for a take; ends the request
    // otherwise and when the page goes.
    const void* const previewOwner = feed;
    auto askForPreview = [appState, camera, hold, feed, previewOwner] {
        // No hold counts as nothing waiting, so the preview is then asked for straight away.
        const bool waiting = hold && hold->held();
        feed->setActive(!waiting);
        if (!camera)
            return;
        if (waiting || (appState && appState->videoSourceMode() == VideoSourceMode::ndi))
            camera->endPreviewSession(previewOwner);
        else
            camera->beginPreviewSession(previewOwner);
    };
    // The page's own follower of the manager's preview, cut before the end
    // is told (the page's fields may be gone by then).
    auto followPreview = std::make_shared<QMetaObject::Connection>();
    // The handler is attached here, but the connection it cuts is made further down, once refresh
    // exists. Sharing the connection object lets the handler see the value stored later. With the
    // manager as receiver, the handler falls away if the manager is destroyed first.
    if (camera) {
        const QPointer<CameraManager> manager(camera);
        QObject::connect(feed, &QObject::destroyed, camera, [manager, previewOwner, followPreview] {
            QObject::disconnect(*followPreview);
            if (manager)
                manager->endPreviewSession(previewOwner);
        });
    }

    // Rewrites the picker, the labels and the preview text from the current state. It only reads
    // from the managers, so their signals can call it freely.
    auto refresh = [appState, camera, hold, ndi, sources, sourceLabel, noRuntime, preview] {
        const bool ndiMode = appState && appState->videoSourceMode() == VideoSourceMode::ndi;
        const bool runtime = ndi && ndi->isAvailable();
        // Refilling moves the current index. Unblocked, that would reach the picker's handler as
        // if the user had chosen, and the first row would be taken as "no camera".
        QSignalBlocker quiet(sources);
        sources->clear();
        if (ndiMode) {
            const QList<NDISource> found = ndi ? ndi->sources() : QList<NDISource>();
            // The first row carries an invalid value, by which the picker's handler tells it from
            // a real source.
            sources->addItem(found.isEmpty() ? QStringLiteral("Searching\u2026") : QStringLiteral("Select\u2026"),
                             QVariant());
            for (const NDISource& source : found)
                sources->addItem(source.name, source.name);
            const std::optional<QString> selected = ndi ? ndi->selectedSourceName() : std::nullopt;
            // A selected source that isn't among the found ones gets a row of its own. With "A"
            // selected and only "B" found, the rows are "Select…", "B" and "A (offline)". The last
            // one carries the plain name "A", so the lookup below finds it.
            if (selected && sources->findData(*selected) < 0)
                sources->addItem(*selected + QStringLiteral(" (offline)"), *selected);
            sources->setCurrentIndex(selected ? std::max(0, sources->findData(*selected)) : 0);
        } else {
            sources->addItem(QStringLiteral("Select\u2026"), QVariant());
            // The hold's camera comes before the manager's selected one, so a choice that still
            // waits for the take to end is already shown in the picker.
            const QString shown = hold ? hold->shownUID()
                                       : camera && camera->selectedCamera() ? camera->selectedCamera()->uniqueID()
                                                                            : QString();
            for (const CaptureDeviceRef& device : camera ? camera->availableCameras() : std::vector<CaptureDeviceRef>()) {
                sources->addItem(device->localizedName(), device->uniqueID());
                // The row just added is the last one, hence count() - 1. If no camera matches, the
                // picker stays on "Select…".
                if (!shown.isEmpty() && device->uniqueID() == shown)
                    sources->setCurrentIndex(sources->count() - 1);
            }
        }
        if (auto* title = sourceLabel->findChild<QLabel*>())
            title->setText(ndiMode ? QStringLiteral("NDI source") : QStringLiteral("Camera"));
        // In NDI mode without the runtime there is nothing to pick from, so the note takes the
        // place of the picker and its label.
        sources->setVisible(!ndiMode || runtime);
        sourceLabel->setVisible(!ndiMode || runtime);
        noRuntime->setVisible(ndiMode && !runtime);
        const bool noSignal = ndiMode && !(ndi && ndi->isConnected());
        // Drops the last frame when NDI has no signal, and at every refresh in camera mode, so
        // that a picture from a former source doesn't linger. The next frame to arrive sets a new
        // one.
        if (noSignal || !ndiMode)
            preview->setPixmap(QPixmap());
        const bool waiting = !ndiMode && hold && hold->held();
        // A waiting choice is named before a refusal by the camera. With neither, the text is
        // empty.
        const QString refusal = waiting ? CameraChoiceHold::heldText()
                                : !ndiMode && camera ? camera->previewRefusal()
                                                     : QString();
        preview->setText(noSignal ? QStringLiteral("No signal") : refusal);
    };
    // The signals aren't connected yet, so the first pass is made by hand. The request goes first,
    // so that refresh reads the refusal text after it.
    askForPreview();
    refresh();
    QObject::connect(mode, &SegmentedControl::currentIndexChanged, page, [appState, feed, refresh, askForPreview](int index) {
        if (!appState)
            return;
        // The mode must be stored first: the feed, askForPreview and refresh all read it back from
        // the app state.
        appState->setVideoSourceMode(index == 1 ? VideoSourceMode::ndi : VideoSourceMode::camera);
        feed->setMode(appState->videoSourceMode());
        askForPreview();
        refresh();
    });
    QObject::connect(sources, &QComboBox::currentIndexChanged, page, [appState, camera, hold, ndi, sources](int) {
        const QVariant value = sources->currentData();
        if (appState && appState->videoSourceMode() == VideoSourceMode::ndi) {
            // "Select…" keeps the connected source; an offline source is not
            // connected to.
            if (!ndi || !value.isValid())
                return;
            for (const NDISource& source : ndi->sources())
                if (source.name == value.toString()) {
                    ndi->connect(source.name, false);
                    return;
                }
            return;
        }
        if (!camera)
            return;
        // "Select…" stands for no camera.
        const QString uid = value.isValid() ? value.toString() : QString();
        // The choice goes through the hold where there is one, and otherwise straight to the
        // camera manager. The page isn't refreshed here; the change signals connected below do
        // that.
        if (hold)
            hold->choose(uid);
        else
            NewShowView::cameraChoiceOf(*camera).select(uid);
    });
    // Both are needed when a choice starts or stops waiting: the preview request ends or begins
    // again, and the text in the box changes with it.
    if (hold)
        QObject::connect(hold.data(), &CameraChoiceHold::heldChanged, page, [askForPreview, refresh] {
            askForPreview();
            refresh();
        });
    if (camera) {
        QObject::connect(camera, &CameraManager::availableCamerasChanged, page, refresh);
        // A camera chosen (here or by discovery) after a refusal is asked for again.
        QObject::connect(camera, &CameraManager::selectedCameraChanged, page, [camera, askForPreview, refresh] {
            if (!camera->previewRefusal().isEmpty())
                askForPreview();
            refresh();
        });
        *followPreview = QObject::connect(camera, &CameraManager::previewSessionChanged, page, refresh);
    }
    // Each of these can change the rows, the missing-runtime note or the "No signal" text, so each
    // runs the whole refresh. The page as context ends the connections with it.
    if (ndi) {
        QObject::connect(ndi, &NDIManager::sourcesChanged, page, refresh);
        QObject::connect(ndi, &NDIManager::selectedSourceNameChanged, page, refresh);
        QObject::connect(ndi, &NDIManager::isConnectedChanged, page, refresh);
        QObject::connect(ndi, &NDIManager::isAvailableChanged, page, refresh);
    }
    return page;
}

// Builds the sound page from the picks kept in the wizard's state, which it also writes back to.
// The widgets get their starting values before their handlers are connected, so opening the page
// doesn't count as a choice. Without an audio setup the device list holds only "Choose…". The page
// has no parent when returned.
QWidget* newShowAudioPage(const NewShowPageContext& ctx)
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    AudioSetupManager* audio = ctx.services.audio;
    WizardMediaProbe* probe = ctx.probe;
    column->addWidget(sectionLabel(QStringLiteral("Program audio input"), page));
    auto* devices = new QComboBox(page);
    devices->setObjectName(QStringLiteral("programInputPicker"));
    devices->addItem(QStringLiteral("Choose\u2026"), QVariant());
    auto* channel = new QComboBox(page);
    channel->setObjectName(QStringLiteral("programChannelPicker"));
    if (audio) {
        for (const AudioDevice& device : audio->inputDevices())
            devices->addItem(device.name, device.id);
        // findData gives -1 for a device that is no longer listed, and the picker then falls back
        // to row 0, "Choose…".
        if (ctx.state.pgmPick)
            devices->setCurrentIndex(std::max(0, devices->findData(ctx.state.pgmPick->id)));
        // Filled from the device the audio setup has in use, not from the wizard's pick, so the
        // channels belong to the real input.
        fillChannelPicker(channel, audio->pgmDevice(), audio->pgmChannelIndex());
    } else {
        fillChannelPicker(channel, std::nullopt, 0);
    }
    column->addLayout(labelledField(QStringLiteral("Device"), devices, page));
    column->addLayout(labelledField(QStringLiteral("Channel"), channel, page));

    column->addWidget(sectionLabel(QStringLiteral("Level"), page));
    auto* meter = new LevelMeterWidget(page);
    meter->setObjectName(QStringLiteral("programLevelMeter"));
    meter->setFixedSize(240, 8);
    meter->setTint(Palette::green());
    meter->setZones(0.7f, 0.85f);
    column->addWidget(meter);
    auto* warning = pageText(QStringLiteral("Audio device not responding. Pick another device."), 12,
                             Palette::yellow(), page);
    warning->setObjectName(QStringLiteral("programDeviceWarning"));
    // Read once here, since the signal connected below reports only later changes.
    warning->setVisible(probe && probe->deviceNotResponding());
    column->addWidget(warning);

    auto* monitor = new ToggleSwitch(QStringLiteral("Monitor"), page);
    monitor->setObjectName(QStringLiteral("programMonitorSwitch"));
    monitor->setFont(Typography::systemFont(13));
    monitor->setTint(Palette::accentBlue());
    monitor->setChecked(ctx.state.monitorAudio);
    column->addWidget(monitor);
    auto* outputs = new QComboBox(page);
    outputs->setObjectName(QStringLiteral("programMonitorOutputPicker"));
    outputs->addItem(QStringLiteral("System default"), QString());
    if (audio)
        for (const AudioDevice& device : audio->outputDevices())
            outputs->addItem(device.name, device.uid);
    // The same fallback as for the input: an output that isn't listed shows as "System default".
    // The stored UID stays as it is until the user picks.
    outputs->setCurrentIndex(std::max(0, outputs->findData(ctx.state.monitorOutputUID)));
    auto* outputRow = new QWidget(page);
    auto* outputLayout = labelledField(QStringLiteral("Output"), outputs, outputRow);
    outputRow->setLayout(outputLayout);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    outputRow->setVisible(ctx.state.monitorAudio);
    column->addWidget(outputRow);

    // Every pick goes to the audio setup at once, so the level is real.
    QObject::connect(devices, &QComboBox::currentIndexChanged, page, [ctx, devices, channel](int) {
        AudioSetupManager* audio = ctx.services.audio;
        if (!audio)
            return;
        // Stays empty for "Choose…" and for a device that has left the list since the picker was
        // filled. Both the wizard's pick and the audio setup's device are then cleared.
        std::optional<AudioDevice> chosen;
        if (devices->currentData().isValid())
            for (const AudioDevice& device : audio->inputDevices())
                if (device.id == devices->currentData().toUInt())
                    chosen = device;
        ctx.state.pgmPick = chosen;
        audio->setPgmDevice(chosen);
        // The count is read after the device is set, so it belongs to the new one. With channel
        // index 5 and a device of 2 channels, 5 >= 2 and the index becomes 1, the last channel.
        const int count = NewShowState::channelCount(audio->pgmDevice());
        if (audio->pgmChannelIndex() >= count)
            audio->setPgmChannelIndex(count - 1);
        // Refilled after the index is corrected, so the picker gets one that exists on the new
        // device.
        fillChannelPicker(channel, audio->pgmDevice(), audio->pgmChannelIndex());
        ctx.wizard.probeAudio(false);
    });
    QObject::connect(channel, &QComboBox::currentIndexChanged, page, [audio, channel](int) {
        // The index is -1 while the picker is empty. Its missing data would convert to 0 and
        // silently select the first channel.
        if (audio && channel->currentIndex() >= 0)
            audio->setPgmChannelIndex(channel->currentData().toInt());
    });
    if (audio)
        // The metered channel changes at once; the session keeps running.
        QObject::connect(audio, &AudioSetupManager::pgmChannelIndexChanged, page, [audio, probe, channel] {
            if (probe)
                probe->setChannel(std::max(0, audio->pgmChannelIndex()));
            // Blocked so that showing the index doesn't send it back to the audio setup. The row
            // number is taken as the channel index. The clamp matters because the signal can come
            // while the picker still holds the former device's rows: index 5 with 2 rows selects
            // row 1.
            const QSignalBlocker quiet(channel);
            channel->setCurrentIndex(std::clamp(audio->pgmChannelIndex(), 0, channel->count() - 1));
        });
    QObject::connect(monitor, &QAbstractButton::toggled, page, [ctx, probe, outputRow](bool on) {
        // The state is written even without a probe, so the choice is kept when there is nothing
        // to play it through.
        ctx.state.monitorAudio = on;
        outputRow->setVisible(on);
        if (!probe)
            return;
        probe->setMonitoring(on);
        // Turning monitoring on also hands over the stored output, so the probe uses the one shown
        // in the row that has just appeared.
        if (on)
            probe->setMonitorOutputDevice(ctx.state.monitorOutputUID);
    });
    QObject::connect(outputs, &QComboBox::currentIndexChanged, page, [ctx, probe, outputs](int) {
        ctx.state.monitorOutputUID = outputs->currentData().toString();
        if (probe)
            probe->setMonitorOutputDevice(ctx.state.monitorOutputUID);
    });
    // Connected before the probe is started or stopped below, so that a change caused by either
    // reaches the meter and the warning. Each connection ends with the widget it updates.
    if (probe) {
        QObject::connect(probe, &WizardMediaProbe::levelChanged, meter, [meter, probe] { meter->setLevel(probe->level()); });
        QObject::connect(probe, &WizardMediaProbe::deviceNotRespondingChanged, warning,
                [warning, probe] { warning->setVisible(probe->deviceNotResponding()); });
        // Shown: only a device picked since the reset is probed.
        if (ctx.state.pgmPick)
            ctx.wizard.probeAudio(false);
        else
            probe->stop();
    }
    return page;
}

}  // namespace corvallet
