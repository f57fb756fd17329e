// The pages of the new-show wizard, one per step. Each reads and writes the
// wizard's state and is rebuilt whenever its step comes on screen.

#include "ui/wizard/NewShowView.h"

#include "account/AccountManager.h"
#include "audio/AudioSetupManager.h"
#include "audio/WizardMediaProbe.h"
#include "appstate/AppState.h"
#include "links/DisguiseManager.h"
#include "links/MIDIInputManager.h"
#include "links/PixeraManager.h"
#include "links/QLabManager.h"
#include "foundation/NumberText.h"
#include "osc/OSCMessageBuilders.h"
#include "platform/net/NetworkInterfaces.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/preferences/SourcePreviewFeed.h"
#include "video/CameraManager.h"
#include "video/NDIManager.h"
#include "ui/kit/RevealableSecureField.h"
#include "ui/kit/SegmentedControl.h"
#include "osc/OSCManager.h"
#include "log/AppLogManager.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/audio/LevelMeterWidget.h"
#include "ui/kit/AnimatedVisibility.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/wizard/WizardControls.h"

#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace corvallet {

namespace {

// The base for the text on these pages. It wraps by default, so callers that need a single line
// have to turn wrapping off afterwards.
QLabel* pageText(const QString& text, qreal size, const QColor& colour, QWidget* parent,
                 Typography::Weight weight = Typography::Weight::Regular)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(Typography::systemFont(size, weight));
    QPalette palette = label->palette();
    // QLabel paints its text in the WindowText role, so the colour is set there. Where a label has
    // a style sheet with its own colour, as the console target has, the colour is given there as
    // well.
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

// The label over a group of fields: the title in capitals, small and dim.
QLabel* sectionLabel(const QString& title, QWidget* parent)
{
    QLabel* label = pageText(title.toUpper(), 11, Palette::tertiary(), parent, Typography::Weight::Semibold);
    QFont font = label->font();
    // Spacing grows with the type size: 12% of 11 gives 1.32 pixels between letters. The font is
    // copied, changed and set back, since font() doesn't hand out the label's own.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.12 * 11);
    label->setFont(font);
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

// A labelled entry of a set-up page: the field label over its field.
QVBoxLayout* labelledField(const QString& label, QWidget* field, QWidget* page)
{
    // The layout comes back without a parent, so the caller has to add it to another layout or set
    // it on a widget. The field keeps the parent it was created with.
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    column->addWidget(fieldLabel(label, false, page));
    column->addWidget(field);
    return column;
}

// Installs the layout on the widget, which can have just one, so this may be called once per
// widget.
QVBoxLayout* pageColumn(QWidget* page, int spacing)
{
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // Without this a short page would spread its rows over the full height of the wizard.
    column->setAlignment(Qt::AlignTop);
    return column;
}

}  // namespace

// Returns a widget without a parent for the caller to place. The text goes into the state as it is
// typed, so nothing has to be collected when the step is left.
QWidget* NewShowView::detailsPage()
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 16);
    auto* field = new QVBoxLayout;
    field->setSpacing(5);
    field->addWidget(fieldLabel(QStringLiteral("Show name"), true, page));
    auto* name = new QLineEdit(m_state.name, page);
    name->setObjectName(QStringLiteral("showNameField"));
    name->setPlaceholderText(QStringLiteral("e.g. Brindlewick"));
    // The name is stored before refreshChrome runs, so whatever that redraws can read the new one.
    // textEdited ignores text set by code.
    connect(name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.name = text;
        refreshChrome();
    });
    field->addWidget(name);
    column->addLayout(field);
    // Focused with the proposed name selected, so typing replaces it.
    QTimer::singleShot(0, name, [name] {
        // Put off to the next turn of the event loop, because the page has no parent yet and is
        // still to be placed on screen. With the field as context, the call is dropped if the page
        // goes first.
        name->setFocus();
        name->selectAll();
    });
    return page;
}

// Two parts that are rebuilt separately: the act rows when the count changes, the curtain chips
// when a time is added or dropped. Both read the schedule in the state, which is the one copy of
// the data.
QWidget* NewShowView::schedulePage()
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    NewShowSchedule& schedule = m_state.schedule;

    auto* countRow = new QHBoxLayout;
    countRow->addWidget(pageText(QStringLiteral("Number of acts"), 13, Palette::primary(), page));
    auto* count = new QSpinBox(page);
    count->setObjectName(QStringLiteral("actCountStepper"));
    // The range is set before the value, as a spin box clamps to the range it has at that moment.
    // Both come before the connection further down, so filling the box doesn't count as a change.
    count->setRange(NewShowSchedule::minActs, NewShowSchedule::maxActs);
    count->setValue(schedule.actCount);
    count->setFixedWidth(110);
    countRow->addWidget(count);
    countRow->addStretch(1);
    column->addLayout(countRow);

    // The rows get a container of their own, so that fillActs can empty it without disturbing the
    // count row above or the schedule below.
    auto* acts = new QWidget(page);
    auto* actsColumn = pageColumn(acts, 6);
    column->addWidget(acts);
    auto fillActs = [this, acts, actsColumn] {
        // takeAt returns null once the layout is empty, which ends the loop. It hands over the
        // layout item but not its widget, so both are deleted.
        while (QLayoutItem* item = actsColumn->takeAt(0)) {
            // Deleting at once is possible because the rebuild comes from the spin box, which is
            // outside this container; no widget deleted here is the one sending the signal.
            delete item->widget();
            delete item;
        }
        NewShowSchedule& schedule = m_state.schedule;
        for (int i = 0; i < schedule.actCount; ++i) {
            auto* act = new QWidget(acts);
            auto* actRow = new QHBoxLayout(act);
            actRow->setContentsMargins(0, 0, 0, 0);
            actRow->setSpacing(8);
            QLabel* label = pageText(QStringLiteral("Act %1").arg(i + 1), 13, Palette::primary(), act,
                                     Typography::Weight::Semibold);
            label->setFixedWidth(54);
            actRow->addWidget(label);
            // Side 0 is the act's first cue and side 1 its last, with the arrow put in after side
            // 0. The last cue of act 1 is therefore named actCue.0.1.
            for (int side = 0; side < 2; ++side) {
                auto* cue = new QLineEdit(act);
                cue->setObjectName(QStringLiteral("actCue.%1.%2").arg(i).arg(side));
                cue->setPlaceholderText(side == 0 ? QStringLiteral("first cue") : QStringLiteral("last cue"));
                cue->setFixedWidth(90);
                // The list may be shorter than the act count; the field is then left empty and
                // shows its placeholder.
                if (i < schedule.actCues.size())
                    cue->setText(side == 0 ? schedule.actCues.at(i).first : schedule.actCues.at(i).second);
                connect(cue, &QLineEdit::textEdited, this, [this, i, side](const QString& text) {
                    auto& cues = m_state.schedule.actCues;
                    // Tested again at the time of typing, since the list can have changed size
                    // after the row was built. Text for an act past its end is dropped.
                    if (i >= cues.size())
                        return;
                    (side == 0 ? cues[i].first : cues[i].second) = text;
                });
                actRow->addWidget(cue);
                if (side == 0)
                    actRow->addWidget(pageText(QStringLiteral("\u2192"), 13, Palette::secondary(), act));
            }
            actRow->addStretch(1);
            actsColumn->addWidget(act);
            // Intervals lie between acts: three acts give intervals 0 and 1, a single act gives
            // none.
            if (i < schedule.actCount - 1) {
                auto* interval = new QWidget(acts);
                auto* intervalRow = new QHBoxLayout(interval);
                intervalRow->setContentsMargins(8, 0, 0, 0);
                intervalRow->setSpacing(8);
                QLabel* intervalLabel = pageText(QStringLiteral("Interval"), 12, Palette::secondary(), interval);
                intervalLabel->setFixedWidth(54);
                intervalRow->addWidget(intervalLabel);
                auto* minutes = new QLineEdit(interval);
                minutes->setObjectName(QStringLiteral("intervalMins.%1").arg(i));
                minutes->setPlaceholderText(QStringLiteral("mins"));
                minutes->setFixedWidth(64);
                if (i < schedule.intervalMins.size())
                    minutes->setText(schedule.intervalMins.at(i));
                // Kept as the text typed; this page doesn't check that it is a number. The index
                // is tested as for the cues.
                connect(minutes, &QLineEdit::textEdited, this, [this, i](const QString& text) {
                    if (i < m_state.schedule.intervalMins.size())
                        m_state.schedule.intervalMins[i] = text;
                });
                intervalRow->addWidget(minutes);
                intervalRow->addWidget(pageText(QStringLiteral("minutes"), 11, Palette::secondary(), interval));
                intervalRow->addStretch(1);
                actsColumn->addWidget(interval);
            }
        }
    };
    fillActs();
    // The state is resized first, because fillActs takes the number of rows and their texts from
    // it.
    connect(count, &QSpinBox::valueChanged, this, [this, fillActs](int value) {
        m_state.schedule.setActCount(value);
        fillActs();
    });

    auto* rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);
    column->addWidget(sectionLabel(QStringLiteral("Show schedule (curtain times)"), page));

    // Again a container of its own, emptied and filled whenever the curtain times change.
    auto* chips = new QWidget(page);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    column->addWidget(chips);
    // The function is held by pointer because it has to name itself: a chip's remove button, made
    // inside it, must be able to run it again.
    auto fillChips = std::make_shared<std::function<void()>>();
    *fillChips = [this, chips, chipRow, fillChips] {
        while (QLayoutItem* item = chipRow->takeAt(0)) {
            // The stretch at the end of the row has no widget. deleteLater keeps a chip in
            // existence until control is back in the event loop, so one still handling an event
            // isn't pulled from under itself.
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        for (const QString& time : m_state.schedule.curtainTimes) {
            auto* chip = new QWidget(chips);
            // The time is part of the name, so 19:30 gives curtainChip.19:30.
            chip->setObjectName(QStringLiteral("curtainChip.") + time);
            auto* row = new QHBoxLayout(chip);
            row->setContentsMargins(8, 4, 8, 4);
            row->setSpacing(4);
            auto* text = new PlainLabel(time, chip);
            text->setFont(Typography::monospacedFont(12));
            row->addWidget(text);
            auto* remove = new QPushButton(chip);
            remove->setFlat(true);
            remove->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill"), Palette::secondary()));
            remove->setToolTip(plainToolTip(QStringLiteral("Drop this curtain time")));
            // The time is captured by value: the list it came from is changed on the next line,
            // and a reference into it would not hold.
            connect(remove, &QPushButton::clicked, this, [this, time, fillChips] {
                m_state.schedule.removeCurtainTime(time);
                // Refilled on the next turn of the event loop, so the button isn't taken out of
                // the row while its own click is being handled.
                QTimer::singleShot(0, this, [fillChips] { (*fillChips)(); });
            });
            row->addWidget(remove);
            chipRow->addWidget(chip);
        }
        chipRow->addStretch(1);
    };
    (*fillChips)();

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    // Text typed but not yet added is kept in the state, so it is still there when the page is
    // rebuilt.
    auto* entry = new QLineEdit(schedule.newCurtain, page);
    entry->setObjectName(QStringLiteral("newCurtainField"));
    entry->setPlaceholderText(QStringLiteral("HH:mm"));
    entry->setFixedWidth(90);
    connect(entry, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.schedule.newCurtain = text; });
    auto* add = new QPushButton(QStringLiteral("Add time"), page);
    add->setObjectName(QStringLiteral("addCurtainButton"));
    add->setAutoDefault(false);
    auto addTime = [this, entry, fillChips] {
        // The field's text is stored again, so addCurtainTime works on what is visible even if it
        // was not typed in.
        m_state.schedule.newCurtain = entry->text();
        m_state.schedule.addCurtainTime();
        // The field then shows whatever addCurtainTime left in newCurtain. setText doesn't raise
        // textEdited, so this can't loop back into the state.
        entry->setText(m_state.schedule.newCurtain);
        (*fillChips)();
    };
    // Return in the field and the button run the same function, so they can't come to differ.
    connect(entry, &QLineEdit::returnPressed, this, addTime);
    connect(add, &QPushButton::clicked, this, addTime);
    addRow->addWidget(entry);
    addRow->addWidget(add);
    addRow->addWidget(pageText(QStringLiteral("e.g. 19:30, drives the pre-show countdown."), 11,
                               Palette::secondary(), page));
    addRow->addStretch(1);
    column->addLayout(addRow);
    return page;
}

// Two functions keep this page right. askForPreview starts or ends the camera manager's preview,
// and refresh refills the picker and the preview's text. Signals from the switch, the hold and
// both managers lead to one or both of them; frames take their own way through the feed to the
// preview label.
QWidget* NewShowView::cameraPage()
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
    // A service may be null, so the functions below test each one they use, and the page can still
    // be built.
    AppState* appState = m_services.appState;
    CameraManager* camera = m_services.camera;
    NDIManager* ndi = m_services.ndi;
    // A camera chosen while a take records is held until the take ends.
    const QPointer<CameraChoiceHold> hold(m_cameraChoice);

    left->addWidget(sectionLabel(QStringLiteral("Source"), leftColumn));
    auto* mode = new SegmentedControl(leftColumn);
    mode->setObjectName(QStringLiteral("videoSourceModePicker"));
    mode->addSegment(QStringLiteral("Camera"));
    mode->addSegment(QStringLiteral("NDI"));
    // Set before the handler is connected, so showing the present mode doesn't set it again.
    // Without an app state the page shows Camera.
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
    // 384 × 9 / 16 = 216, which gives the 16:9 box.
    preview->setFixedSize(384, 216);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFont(Typography::font(Typography::TextStyle::Caption));
    preview->setStyleSheet(QStringLiteral("background: black; border: 1px solid rgba(255, 255, 255, 26); "
                                          "border-radius: 8px; color: %1;")
                               .arg(Palette::secondary().name()));
    right->addWidget(preview);
    // A child of the page, so it goes when the page goes. Its destruction is also what ends the
    // preview request further down.
    auto* feed = new SourcePreviewFeed(camera, ndi, page);
    feed->setMode(appState ? appState->videoSourceMode() : VideoSourceMode::camera);
    feed->setActive(true);
    connect(feed, &SourcePreviewFeed::frameReady, preview, [preview](const QImage& image) {
        // A 640 × 480 picture, for example, becomes 288 × 216 and is centred on the black
        // background; it is not stretched or cropped.
        preview->setPixmap(QPixmap::fromImage(image.scaled(preview->size(), Qt::KeepAspectRatio,
                                                           Qt::SmoothTransformation)));
    });

    // Asks the manager for the selected camera's picture while the page
    // shows a camera and no choice waits for a take; ends the request
    // otherwise and when the page goes.
    const void* const previewOwner = feed;
    // previewOwner is the feed's address used as a key and not followed as a pointer, so it can
    // still be handed over while the feed is being destroyed. Beginning and ending must use the
    // same key.
    auto askForPreview = [appState, camera, hold, feed, previewOwner] {
        const bool waiting = hold && hold->held();
        feed->setActive(!waiting);
        // Without a camera manager there is nothing to ask for; NDI pictures come through the
        // feed.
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
    if (camera) {
        const QPointer<CameraManager> manager(camera);
        // Hangs on the feed's destruction, so it runs however the page goes. The connection is
        // held through a shared pointer because it is made later in this function, after this
        // lambda has been created.
        connect(feed, &QObject::destroyed, camera, [manager, previewOwner, followPreview] {
            QObject::disconnect(*followPreview);
            if (manager)
                manager->endPreviewSession(previewOwner);
        });
    }

    // Rebuilds the picker from scratch, so it can be run after any change with no record of what
    // changed.
    auto refresh = [appState, camera, hold, ndi, sources, sourceLabel, noRuntime, preview] {
        const bool ndiMode = appState && appState->videoSourceMode() == VideoSourceMode::ndi;
        const bool runtime = ndi && ndi->isAvailable();
        // Clearing and filling the box moves its current index. Without the block the handler
        // below would take that for a choice and switch the source.
        QSignalBlocker quiet(sources);
        sources->clear();
        if (ndiMode) {
            const QList<NDISource> found = ndi ? ndi->sources() : QList<NDISource>();
            // The first row carries no data, which is how the handler tells it from a real source.
            // Its text says whether sources have been found yet.
            sources->addItem(found.isEmpty() ? QStringLiteral("Searching\u2026") : QStringLiteral("Select\u2026"),
                             QVariant());
            for (const NDISource& source : found)
                sources->addItem(source.name, source.name);
            const std::optional<QString> selected = ndi ? ndi->selectedSourceName() : std::nullopt;
            // A selected source that is not on the network just now still gets a row: "Stage"
            // appears as "Stage (offline)", with the plain name as its data.
            if (selected && sources->findData(*selected) < 0)
                sources->addItem(*selected + QStringLiteral(" (offline)"), *selected);
            // findData gives -1 for a missing name; the lower bound turns that into row 0.
            sources->setCurrentIndex(selected ? std::max(0, sources->findData(*selected)) : 0);
        } else {
            sources->addItem(QStringLiteral("Select\u2026"), QVariant());
            // The hold comes first: while a choice waits for a take, the picker shows the camera
            // waiting and not the one still in use.
            const QString shown = hold ? hold->shownUID()
                                       : camera && camera->selectedCamera() ? camera->selectedCamera()->uniqueID()
                                                                            : QString();
            for (const CaptureDeviceRef& device : camera ? camera->availableCameras() : std::vector<CaptureDeviceRef>()) {
                sources->addItem(device->localizedName(), device->uniqueID());
                // The row just added is the last one, hence count - 1. If no camera matches, the
                // first row stays current.
                if (!shown.isEmpty() && device->uniqueID() == shown)
                    sources->setCurrentIndex(sources->count() - 1);
            }
        }
        // The field label is a widget with the text in a label inside it, so the inner one is
        // looked up before its text is changed.
        if (auto* title = sourceLabel->findChild<QLabel*>())
            title->setText(ndiMode ? QStringLiteral("NDI source") : QStringLiteral("Camera"));
        // In NDI mode without the runtime there is nothing to pick from, so the picker and its
        // label give way to the note.
        sources->setVisible(!ndiMode || runtime);
        sourceLabel->setVisible(!ndiMode || runtime);
        noRuntime->setVisible(ndiMode && !runtime);
        const bool noSignal = ndiMode && !(ndi && ndi->isConnected());
        // Takes down the last picture, so that a frame of the old source doesn't stay up after a
        // change. Camera frames that follow put a new one in its place.
        if (noSignal || !ndiMode)
            preview->setPixmap(QPixmap());
        // A waiting choice matters to the camera alone, so its text doesn't appear while NDI is
        // shown.
        const bool waiting = !ndiMode && hold && hold->held();
        const QString refusal = waiting ? CameraChoiceHold::heldText()
                                : !ndiMode && camera ? camera->previewRefusal()
                                                     : QString();
        // "No signal" goes before a refusal. A QLabel holds text or a picture, not both, so
        // setting the text, even an empty one, clears the picture until the next frame.
        preview->setText(noSignal ? QStringLiteral("No signal") : refusal);
    };
    // Asked before the first refresh, so a refusal resulting from the request is on the page from
    // the start.
    askForPreview();
    refresh();
    // The order counts: the mode is written to the app state first, and the feed, askForPreview
    // and refresh then read it from there.
    connect(mode, &SegmentedControl::currentIndexChanged, page, [appState, feed, refresh, askForPreview](int index) {
        if (!appState)
            return;
        appState->setVideoSourceMode(index == 1 ? VideoSourceMode::ndi : VideoSourceMode::camera);
        feed->setMode(appState->videoSourceMode());
        askForPreview();
        refresh();
    });
    connect(sources, &QComboBox::currentIndexChanged, page, [appState, camera, hold, ndi, sources](int) {
        const QVariant value = sources->currentData();
        if (appState && appState->videoSourceMode() == VideoSourceMode::ndi) {
            // "Select…" keeps the connected source; an offline source is not
            // connected to.
            if (!ndi || !value.isValid())
                return;
            // The chosen name is looked up among the sources present now, so an "(offline)" row
            // matches nothing and leaves the connection as it is.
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
        // The hold decides when the choice takes effect. Without one the choice goes straight to
        // the camera manager's selection.
        if (hold)
            hold->choose(uid);
        else
            cameraChoiceOf(*camera).select(uid);
    });
    if (hold)
        connect(hold.data(), &CameraChoiceHold::heldChanged, page, [askForPreview, refresh] {
            askForPreview();
            refresh();
        });
    if (camera) {
        // Cameras plugged in or removed change the list but not the preview request, so refreshing
        // is enough.
        connect(camera, &CameraManager::availableCamerasChanged, page, refresh);
        // A camera chosen (here or by discovery) after a refusal is asked for again.
        connect(camera, &CameraManager::selectedCameraChanged, page, [camera, askForPreview, refresh] {
            // A preview that was not refused needs no new request here; one that was gets another
            // try with the new camera.
            if (!camera->previewRefusal().isEmpty())
                askForPreview();
            refresh();
        });
        *followPreview = connect(camera, &CameraManager::previewSessionChanged, page, refresh);
    }
    // Four signals for four things refresh reads: the list, the selected name, the connection and
    // the runtime. They all lead to the same rebuild.
    if (ndi) {
        connect(ndi, &NDIManager::sourcesChanged, page, refresh);
        connect(ndi, &NDIManager::selectedSourceNameChanged, page, refresh);
        connect(ndi, &NDIManager::isConnectedChanged, page, refresh);
        connect(ndi, &NDIManager::isAvailableChanged, page, refresh);
    }
    return page;
}

// Points the wizard's one probe at the LTC input or the program input. The audio and timecode
// pages share that probe, so each call replaces what the other page had set up.
void NewShowView::probeAudio(bool decodeLTC)
{
    AudioSetupManager* audio = m_services.audio;
    if (!m_probe || !audio)
        return;
    // With no LTC device chosen, decoding falls back to the program input, so the device may be
    // the program one even when decodeLTC is true.
    std::optional<AudioDevice> device = decodeLTC && audio->ltcDevice() ? audio->ltcDevice() : audio->pgmDevice();
    const CaptureDeviceRef capture = device ? audio->captureDeviceForInput(device) : CaptureDeviceRef();
    // Logged before the early return below, so a device for which no capture device was found
    // leaves a trace too, with NIL as its last value.
    AppLogManager::shared().info(
        QStringLiteral("wizard.probe"),
        QStringLiteral("probeAudio decode=%1 dev=%2 uid=%3 avCapture=%4")
            .arg(decodeLTC ? QStringLiteral("true") : QStringLiteral("false"),
                 device ? device->name : QStringLiteral("nil"), device ? device->uid : QStringLiteral("-"),
                 capture ? capture->localizedName() : QStringLiteral("NIL")));
    // Stopped, so that the probe doesn't go on metering the device it had before.
    if (!capture) {
        m_probe->stop();
        return;
    }
    // A negative index, such as -1 for no channel, becomes channel 0.
    m_probe->setChannel(std::max(0, decodeLTC ? audio->ltcChannelIndex() : audio->pgmChannelIndex()));
    // Decoding is set in both directions, true and false, because the probe may come from the
    // other page with the opposite setting.
    m_probe->setDecodeLTC(decodeLTC);
    m_probe->configure(nullptr, capture);
    // Configuring drops the monitor output: listening comes back as the
    // switch shows it.
    if (!decodeLTC)
        m_probe->setMonitoring(m_state.monitorAudio);
}

namespace {

// "Channel 1" ... "Channel N" for the device's channels, the current one
// chosen; a single channel leaves the picker disabled.
void fillChannelPicker(QComboBox* picker, const std::optional<AudioDevice>& device, int current)
{
    // Refilling moves the current index; unblocked, the page's handler would write a channel back
    // to the audio setup.
    const QSignalBlocker quiet(picker);
    picker->clear();
    // channelCount has to give at least 1, for no device as well, because std::clamp is undefined
    // when its upper bound, count - 1, is below 0.
    const int count = NewShowState::channelCount(device);
    for (int i = 0; i < count; ++i)
        picker->addItem(QStringLiteral("Channel %1").arg(i + 1), i);
    // On a device with two channels a current index of 5 becomes 1, and -1 becomes 0.
    picker->setCurrentIndex(std::clamp(current, 0, count - 1));
    picker->setEnabled(count >= 2);
}

}  // namespace

// A pick goes to the audio setup, then to the probe, and the probe's signals move the meter and
// the warning. The picks are also kept in the wizard's state, from which the page is filled when
// it is built again.
QWidget* NewShowView::audioPage()
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    AudioSetupManager* audio = m_services.audio;
    // Borrowed from m_probe, which owns it. It may be null; the page then works without a level or
    // monitoring.
    WizardMediaProbe* probe = m_probe.get();
    column->addWidget(sectionLabel(QStringLiteral("Program audio input"), page));
    auto* devices = new QComboBox(page);
    devices->setObjectName(QStringLiteral("programInputPicker"));
    // Without data, so the handler can tell "no device" from a device's id.
    devices->addItem(QStringLiteral("Choose\u2026"), QVariant());
    auto* channel = new QComboBox(page);
    channel->setObjectName(QStringLiteral("programChannelPicker"));
    if (audio) {
        for (const AudioDevice& device : audio->inputDevices())
            devices->addItem(device.name, device.id);
        // Filled from the wizard's own pick and not from the audio setup, so a device left there
        // from before the wizard is not shown as chosen. A pick that is no longer listed falls
        // back to row 0.
        if (m_state.pgmPick)
            devices->setCurrentIndex(std::max(0, devices->findData(m_state.pgmPick->id)));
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
    // Set by hand once, because the probe's signal reports later changes and not the state found
    // on arrival.
    warning->setVisible(probe && probe->deviceNotResponding());
    column->addWidget(warning);

    auto* monitor = new ToggleSwitch(QStringLiteral("Monitor"), page);
    monitor->setObjectName(QStringLiteral("programMonitorSwitch"));
    monitor->setFont(Typography::systemFont(13));
    monitor->setTint(Palette::accentBlue());
    monitor->setChecked(m_state.monitorAudio);
    column->addWidget(monitor);
    auto* outputs = new QComboBox(page);
    outputs->setObjectName(QStringLiteral("programMonitorOutputPicker"));
    outputs->addItem(QStringLiteral("System default"), QString());
    if (audio)
        for (const AudioDevice& device : audio->outputDevices())
            outputs->addItem(device.name, device.uid);
    // An output that is no longer listed shows as the first row; the UID in the state is kept
    // until another output is picked.
    outputs->setCurrentIndex(std::max(0, outputs->findData(m_state.monitorOutputUID)));
    // A widget around the label and the picker, so that the monitor switch can show or hide the
    // two together.
    auto* outputRow = new QWidget(page);
    auto* outputLayout = labelledField(QStringLiteral("Output"), outputs, outputRow);
    outputRow->setLayout(outputLayout);
    outputLayout->setContentsMargins(0, 0, 0, 0);
    outputRow->setVisible(m_state.monitorAudio);
    column->addWidget(outputRow);

    // Every pick goes to the audio setup at once, so the level is real.
    connect(devices, &QComboBox::currentIndexChanged, page, [this, devices, channel](int) {
        AudioSetupManager* audio = m_services.audio;
        if (!audio)
            return;
        // Stays empty for "Choose…" and also for a device that has left the list since the picker
        // was filled. Either way the audio setup is told there is no device.
        std::optional<AudioDevice> chosen;
        if (devices->currentData().isValid())
            for (const AudioDevice& device : audio->inputDevices())
                if (device.id == devices->currentData().toUInt())
                    chosen = device;
        m_state.pgmPick = chosen;
        audio->setPgmDevice(chosen);
        const int count = NewShowState::channelCount(audio->pgmDevice());
        // Keeps the channel within the new device: index 7 kept from an eight-channel device
        // becomes 1 on one with two channels.
        if (audio->pgmChannelIndex() >= count)
            audio->setPgmChannelIndex(count - 1);
        // The picker is refilled after the channel has been corrected, and the probe comes last,
        // since probeAudio reads the device and channel from the audio setup.
        fillChannelPicker(channel, audio->pgmDevice(), audio->pgmChannelIndex());
        probeAudio(false);
    });
    connect(channel, &QComboBox::currentIndexChanged, page, [audio, channel](int) {
        // An empty combo box reports index -1, which stands for no channel and must not be stored.
        if (audio && channel->currentIndex() >= 0)
            audio->setPgmChannelIndex(channel->currentData().toInt());
    });
    if (audio)
        // The metered channel changes at once; the session keeps running.
        connect(audio, &AudioSetupManager::pgmChannelIndexChanged, page, [audio, probe, channel] {
            // The probe is retuned without being configured again, which would drop the monitor
            // output.
            if (probe)
                probe->setChannel(std::max(0, audio->pgmChannelIndex()));
            // The picker follows the audio setup here; without the block it would write the same
            // channel back.
            const QSignalBlocker quiet(channel);
            channel->setCurrentIndex(std::clamp(audio->pgmChannelIndex(), 0, channel->count() - 1));
        });
    connect(monitor, &QAbstractButton::toggled, page, [this, probe, outputRow](bool on) {
        m_state.monitorAudio = on;
        // The row follows the switch even when there is no probe, so the output can still be
        // picked.
        outputRow->setVisible(on);
        if (!probe)
            return;
        probe->setMonitoring(on);
        // The stored output is handed over when listening starts, as it may have been picked on an
        // earlier visit to the page.
        if (on)
            probe->setMonitorOutputDevice(m_state.monitorOutputUID);
    });
    connect(outputs, &QComboBox::currentIndexChanged, page, [this, probe, outputs](int) {
        // Stored first and without regard to the probe, so the choice outlives both the page and a
        // missing probe.
        m_state.monitorOutputUID = outputs->currentData().toString();
        if (probe)
            probe->setMonitorOutputDevice(m_state.monitorOutputUID);
    });
    if (probe) {
        // The meter is the context, so the connection ends with it, while the probe lives on in
        // the view.
        connect(probe, &WizardMediaProbe::levelChanged, meter, [meter, probe] { meter->setLevel(probe->level()); });
        connect(probe, &WizardMediaProbe::deviceNotRespondingChanged, warning,
                [warning, probe] { warning->setVisible(probe->deviceNotResponding()); });
        // Shown: only a device picked since the reset is probed.
        if (m_state.pgmPick)
            probeAudio(false);
        else
            probe->stop();
    }
    return page;
}

namespace {

// A selection page: one card per choice, the chosen one selected; a card
// chosen selects itself alone and tells `choose` its position.
QWidget* choicePage(const QStringList& titles, const QStringList& subtitles, int selected,
                    std::function<void(int)> choose)
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 10);
    QList<OptionCard*> cards;
    for (int i = 0; i < titles.size(); ++i) {
        // A missing subtitle gives an empty text, because value() allows a position past the end.
        // A selected of -1, as indexOf gives for a value not found, leaves all cards unselected.
        cards.append(optionCard(titles.at(i), subtitles.value(i), i == selected, page));
        column->addWidget(cards.last());
    }
    // A second loop, because the lambda copies the list of cards: connected in the first loop, the
    // early cards would know nothing of the later ones and could not deselect them.
    for (int i = 0; i < cards.size(); ++i)
        QObject::connect(cards.at(i), &OptionCard::chosen, page, [cards, choose, i] {
            // The choice is reported before the cards change, so the state is already right when
            // they are redrawn.
            choose(i);
            for (int j = 0; j < cards.size(); ++j)
                cards.at(j)->setSelected(i == j);
        });
    return page;
}

// Keeps the order of the cases, so a card's position can be used as an index into the same list.
template <typename E>
QStringList choiceTitles(const QList<E>& cases)
{
    QStringList titles;
    for (E value : cases)
        titles.append(NewShowState::rawValue(value));
    return titles;
}

}  // namespace

QWidget* NewShowView::consoleChoices()
{
    // The list is copied into the handler, so position i means the same console there as on the
    // cards. The subtitles are matched by position and have to follow the order of allConsoles.
    const QList<Console> consoles = NewShowState::allConsoles();
    return choicePage(choiceTitles(consoles),
                      {QStringLiteral("Set up later."), QStringLiteral("Receives cues over OSC and sends cues back."),
                       QStringLiteral("Receives cues over OSC and sends cues back."),
                       QStringLiteral("MIDI Show Control cue input.")},
                      int(consoles.indexOf(m_state.console)), [this, consoles](int i) { chooseConsole(consoles.at(i)); });
}

QWidget* NewShowView::mediaServerChoices()
{
    // The subtitles follow allMediaServers in the same way; a server added there without a text
    // would get a card with an empty subtitle, and one put in the middle would shift the rest.
    const QList<MediaServer> servers = NewShowState::allMediaServers();
    return choicePage(choiceTitles(servers),
                      {QStringLiteral("Set up later."), QStringLiteral("Cue start/stop + running-cue progress."),
                       QStringLiteral("Timeline transport + running-cue feedback."),
                       QStringLiteral("Transport (play/stop) + section following.")},
                      int(servers.indexOf(m_state.mediaServer)),
                      [this, servers](int i) { chooseMediaServer(servers.at(i)); });
}

QWidget* NewShowView::timecodeChoices()
{
    // Six subtitles in the order of allTimecodes. Reordering that list means reordering the texts,
    // as nothing checks that the two agree.
    const QList<TC> sources = NewShowState::allTimecodes();
    return choicePage(choiceTitles(sources),
                      {QStringLiteral("Add later."), QStringLiteral("From an audio input."),
                       QStringLiteral("MIDI timecode."), QStringLiteral("E1.31 over the network."),
                       QStringLiteral("Art-Net over the network."), QStringLiteral("d3 /showcontrol timecode feedback.")},
                      int(sources.indexOf(m_state.tc)), [this, sources](int i) { chooseTimecode(sources.at(i)); });
}

// The first half of the round trip. The state notes the cue and the time, the GO goes out, and
// checkTestCueEcho later compares the desk's cue with what was noted.
void NewShowView::sendTestGo()
{
    // The clock can be supplied through the services; without one it is the system's time in UTC.
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
    // Empty when the state has no cue to send; then nothing goes out and the page doesn't change.
    const std::optional<double> cue = m_state.beginTestGo(now);
    if (!cue)
        return;
    // The state has already begun the test here, so the page is refreshed even when there is no
    // OSC manager to send with.
    if (m_services.osc)
        m_services.osc->sendTestGo(*cue);
    emit consoleChecksChanged();
}

// The second half of the round trip, run when the standing lighting cue changes while an OSC
// console's page is up.
void NewShowView::checkTestCueEcho()
{
    if (!m_services.appState)
        return;
    const std::optional<LXCue> cue = m_services.appState->lightingCue();
    // The same clock as in sendTestGo, or the two times could not be compared.
    const QDateTime now = m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
    // No lighting cue is passed on as an empty value and not as cue 0. The page is told only when
    // the state's check returns true.
    if (m_state.checkTestCueEcho(cue ? std::optional<double>(cue->cueNumber) : std::nullopt, now))
        emit consoleChecksChanged();
}

// Builds one of two pages. The MA2 sends its cues over MIDI and gets a page with a single check,
// which returns early; the other consoles get the OSC page with an address, ports and a test in
// both directions.
QWidget* NewShowView::consoleSetupPage()
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    // Shown: the chosen inputs go on, so the test works before the show exists.
    if (m_services.applyLinkChoices)
        m_services.applyLinkChoices(m_state);
    OSCManager* osc = m_services.osc;
    AppState* appState = m_services.appState;

    if (m_state.console == Console::ma2) {
        column->addWidget(sectionLabel(QStringLiteral("MIDI sources"), page));
        // Read once: an interface plugged in while the page is up appears when the page is built
        // again.
        const QStringList sources = m_services.midi ? m_services.midi->sources() : QStringList();
        if (sources.isEmpty())
            column->addWidget(pageText(QStringLiteral("No MIDI sources. Connect a MIDI interface between the desk "
                                                      "and this computer."),
                                       12, Palette::secondary(), page));
        for (const QString& source : sources)
            column->addWidget(pageText(source, 13, Palette::primary(), page));
        column->addWidget(pageText(QStringLiteral("Corvallet listens on every MIDI input and accepts any MSC device "
                                                  "ID. On the MA2: Setup \u2192 Console \u2192 MIDI Show Control, "
                                                  "enable Send MIDI Show Control."),
                                   12, Palette::secondary(), page));
        column->addWidget(sectionLabel(QStringLiteral("Test, cue in"), page));
        // Built from the state, so a cue seen on an earlier visit still counts.
        CheckRow* cueIn = checkRow(m_state.cueInSeen, QStringLiteral("Cue received from the desk"),
                                   QStringLiteral("waiting\u2026 press GO on the MA2"), page);
        cueIn->setObjectName(QStringLiteral("cueInCheck"));
        column->addWidget(cueIn);
        auto refresh = [this, cueIn] {
            cueIn->setPassed(m_state.cueInSeen);
            // Until a cue has been seen the row keeps the waiting text it was made with.
            if (!m_state.cueInSeen)
                return;
            const std::optional<LXCue> cue = m_services.appState ? m_services.appState->lightingCue() : std::nullopt;
            // %g drops needless zeros, so cue 12.0 reads "12" and 12.5 reads "12.5". With no
            // standing cue the text is "Got: page 1 cue ?".
            cueIn->setDetail(QStringLiteral("Got: page %1 cue %2")
                                 .arg(cue ? cue->page : 1)
                                 .arg(cue ? QString::asprintf("%g", cue->cueNumber) : QStringLiteral("?")));
        };
        refresh();
        // An MSC GO from the desk; the detail names the standing lighting
        // cue it became.
        if (m_services.midi)
            connect(m_services.midi, &MIDIInputManager::lastCueTimeChanged, cueIn, [this, refresh] {
                // The page may still exist for a moment after another console has been chosen, and
                // a late MIDI cue must not pass that console's check.
                if (m_state.console != Console::ma2)
                    return;
                m_state.cueInSeen = true;
                refresh();
            });
        // The lighting cue can change after the MIDI signal has come, so the detail is rewritten
        // then; the flag itself is not touched here.
        if (appState)
            connect(appState, &AppState::lightingCueChanged, cueIn, refresh);
        return page;
    }

    column->addWidget(sectionLabel(QStringLiteral("Configure"), page));
    auto* hostRow = new QHBoxLayout;
    hostRow->setSpacing(8);
    auto* hostColumn = new QVBoxLayout;
    hostColumn->setSpacing(5);
    hostColumn->addWidget(fieldLabel(QStringLiteral("Console IP"), false, page));
    auto* host = new QLineEdit(osc ? osc->consoleOutHost() : QString(), page);
    host->setObjectName(QStringLiteral("consoleHostField"));
    host->setPlaceholderText(QStringLiteral("192.168.1.100"));
    hostColumn->addWidget(host);
    hostRow->addLayout(hostColumn);
    auto* useDetected = new QPushButton(page);
    useDetected->setObjectName(QStringLiteral("useDetectedHost"));
    useDetected->setAutoDefault(false);
    hostRow->addWidget(useDetected, 0, Qt::AlignBottom);
    hostRow->addStretch(1);
    column->addLayout(hostRow);
    auto refreshDetected = [osc, useDetected] {
        const std::optional<QString> detected = osc ? osc->detectedConsoleHost() : std::nullopt;
        // Offered just when there is an address to use and it differs from the one in force. A
        // detected value implies osc is not null, so it can be used in the last test.
        const bool offer = detected && !detected->isEmpty() && *detected != osc->consoleOutHost();
        useDetected->setVisible(offer);
        if (offer)
            useDetected->setText(QStringLiteral("Use ") + *detected);
    };
    refreshDetected();
    if (osc) {
        // Typing can make the address equal to the detected one or different from it, so the offer
        // is looked at again after each edit, once the new address is stored.
        connect(host, &QLineEdit::textEdited, osc, [osc, refreshDetected](const QString& text) {
            osc->setConsoleOutHost(text);
            refreshDetected();
        });
        connect(useDetected, &QPushButton::clicked, osc, [osc, host, refreshDetected] {
            // Asked for again at the press, since the detected desk can have changed since the
            // button's text was set.
            if (const std::optional<QString> detected = osc->detectedConsoleHost()) {
                osc->setConsoleOutHost(*detected);
                // setText doesn't raise textEdited, so the manager is told separately on the line
                // above; both are needed for the field and the link to agree.
                host->setText(*detected);
            }
            refreshDetected();
        });
        connect(osc, &OSCManager::detectedConsoleHostChanged, useDetected, refreshDetected);
    }

    auto* ports = new QHBoxLayout;
    ports->setSpacing(14);
    // The first pass makes the port cues are sent to, the second the port they come in on. The
    // same index picks the label, the value, the name and the setter.
    for (int which = 0; which < 2; ++which) {
        auto* portColumn = new QVBoxLayout;
        portColumn->setSpacing(5);
        portColumn->addWidget(fieldLabel(which == 0 ? QStringLiteral("Send port") : QStringLiteral("Cue input port"),
                                         false, page));
        // Without an OSC manager the field shows 0 and is not connected to anything.
        PortField* field = portField(osc ? (which == 0 ? osc->consoleOutPort() : osc->cueInputPort()) : 0, page);
        field->setObjectName(which == 0 ? QStringLiteral("consoleSendPort") : QStringLiteral("cueInputPort"));
        if (osc)
            connect(field, &PortField::portChanged, osc, [osc, which](quint16 port) {
                if (which == 0)
                    osc->setConsoleOutPort(port);
                else
                    osc->setCueInputPort(port);
            });
        portColumn->addWidget(field);
        ports->addLayout(portColumn);
    }
    ports->addStretch(1);
    column->addLayout(ports);

    column->addWidget(sectionLabel(QStringLiteral("Test, both directions"), page));
    // Both check rows start unpassed and without a detail; the first refresh below fills them from
    // the state.
    CheckRow* cueIn = checkRow(false, QStringLiteral("Cue received from the desk"), QString(), page);
    cueIn->setObjectName(QStringLiteral("cueInCheck"));
    column->addWidget(cueIn);
    // Where test cues go, once the desk has said which list or sequence.
    auto* target = pageText(QString(), 11.5, Palette::accentBlue(), page);
    target->setObjectName(QStringLiteral("consoleOutTarget"));
    // A wrapped label would claim width for itself; on one line, with the stretch after it, the
    // tinted box closes round its text.
    target->setWordWrap(false);
    target->setContentsMargins(8, 8, 8, 8);
    target->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 13); border-radius: 7px; color: %1;")
                              .arg(Palette::accentBlue().name()));
    auto* targetRow = new QHBoxLayout;
    targetRow->addWidget(target);
    targetRow->addStretch(1);
    column->addLayout(targetRow);
    CheckRow* cueOut = checkRow(false, QStringLiteral("Fired that cue back"), QString(), page);
    cueOut->setObjectName(QStringLiteral("cueOutCheck"));
    column->addWidget(cueOut);

    auto* testRow = new QHBoxLayout;
    testRow->setContentsMargins(26, 0, 0, 0);
    testRow->setSpacing(10);
    testRow->addWidget(pageText(QStringLiteral("Cue"), 13, Palette::primary(), page));
    // This text is the same piece of state as the media server page's cue field, so a number typed
    // on one shows on the other.
    auto* testCue = new QLineEdit(m_state.testCue, page);
    testCue->setObjectName(QStringLiteral("testCueField"));
    testCue->setPlaceholderText(QStringLiteral("1"));
    testCue->setFixedWidth(54);
    connect(testCue, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.testCue = text; });
    testRow->addWidget(testCue);
    auto* send = new QPushButton(QStringLiteral("Send GO"), page);
    send->setObjectName(QStringLiteral("sendTestGo"));
    send->setAutoDefault(false);
    connect(send, &QPushButton::clicked, this, &NewShowView::sendTestGo);
    testRow->addWidget(send);
    auto* confirm = new QPushButton(QStringLiteral("Confirm"), page);
    confirm->setObjectName(QStringLiteral("confirmTestGo"));
    confirm->setAutoDefault(false);
    // Passes the outward check by hand, for a user who has seen the cue run on the desk though no
    // echo was recognised.
    connect(confirm, &QPushButton::clicked, this, [this] {
        m_state.outConfirmed = true;
        emit consoleChecksChanged();
    });
    testRow->addWidget(confirm);
    testRow->addStretch(1);
    column->addLayout(testRow);

    // Draws the rows from the state and the OSC manager and changes neither, so it can run on each
    // consoleChecksChanged without setting off another.
    auto refresh = [this, osc, cueIn, cueOut, confirm, target] {
        const std::optional<QString> description = osc ? osc->detectedListText() : std::nullopt;
        // Hidden, not just empty, until there is a description, as its padding and background
        // would otherwise show as a bare box.
        target->setVisible(description.has_value());
        target->setText(description ? QStringLiteral("Sends cues back to ") + *description : QString());
        cueIn->setPassed(m_state.cueInSeen);
        cueIn->setDetail(m_state.cueInSeen ? QStringLiteral("Got: ") + (osc ? osc->lastCueMessage() : QString())
                                           : QStringLiteral("waiting\u2026"));
        cueOut->setPassed(m_state.outConfirmed);
        // Three stages: confirmed, sent but not yet answered, and neither. Confirmed is tested
        // first, so it holds whether or not a GO was sent from here.
        cueOut->setDetail(m_state.outConfirmed   ? QStringLiteral("Confirmed")
                          : m_state.testGoSent ? QStringLiteral("waiting for the desk\u2026")
                                               : QStringLiteral("not confirmed"));
        confirm->setVisible(!m_state.outConfirmed);
    };
    refresh();
    // The page is the context, so the connection to the longer-lived view ends with the page and
    // refresh can't reach widgets that are gone.
    connect(this, &NewShowView::consoleChecksChanged, page, refresh);
    if (osc) {
        // Any new cue-input activity (a message, a lighting cue, an Eos cue)
        // proves the way in.
        struct Seen {
            // Empty until the first activity of that kind, so a first message differs from the
            // stored value just as a later one does.
            std::optional<QDateTime> message, lx, eos;
        };
        // The times on arrival are the baseline, so traffic from before the page doesn't pass the
        // check. It is shared because both connections below copy the lambda and have to compare
        // with the same values.
        auto seen = std::make_shared<Seen>(Seen{osc->lastCueMessageTime(), osc->lastLXCueTime(), osc->lastEosCueTime()});
        auto activity = [this, osc, seen] {
            const Seen now{osc->lastCueMessageTime(), osc->lastLXCueTime(), osc->lastEosCueTime()};
            // One changed time is enough. The new times replace the old, so the same message isn't
            // counted again on the next signal.
            if (now.message != seen->message || now.lx != seen->lx || now.eos != seen->eos) {
                *seen = now;
                m_state.cueInSeen = true;
            }
            // Sent even when no time has changed, since the signal may mean a newly detected desk,
            // whose target text refresh has to show.
            emit consoleChecksChanged();
        };
        connect(osc, &OSCManager::lastMessagesChanged, page, activity);
        connect(osc, &OSCManager::detectedConsoleChanged, page, activity);
    }
    // A cue standing before the test began is not looked at here; the check runs on changes made
    // while the page is up.
    if (appState)
        connect(appState, &AppState::lightingCueChanged, page, [this] { checkTestCueEcho(); });
    return page;
}

namespace {

// The text is the host the link has stored; the placeholder is an example address, visible while
// the field is empty and not used as a value.
QLineEdit* hostField(const QString& host, const QString& placeholder, QWidget* page)
{
    auto* field = new QLineEdit(host, page);
    field->setObjectName(QStringLiteral("mediaHostField"));
    field->setPlaceholderText(placeholder);
    return field;
}

// The connect row's state: connected (with what it is connected to), or the
// link's own status text.
std::pair<bool, QString> linkConnection(bool connected, const QString& detail, const QString& status)
{
    // A link that is down speaks through its own status text, and the name of what it was
    // connected to is left out.
    if (!connected)
        return {false, status};
    // With the workspace "Act One" the row reads "Connected · Act One"; without a name it reads
    // "Connected".
    return {true, QStringLiteral("Connected") + (detail.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + detail)};
}

// A link's address field over its port fields, each written to the link as
// it is typed (the link stores it).
struct LinkPort {
    QString label;
    // The port to show at first. It is not kept in step with the link afterwards.
    quint16 value = 0;
    // Run for each port the field reports, so a change reaches the link at once, without waiting
    // for Connect.
    std::function<void(quint16)> write;
};

// Puts the address on one line and the ports side by side below it. The connections hang on the
// link, so they go when it is destroyed, and on the fields, so they also go with the page.
void addLinkAddress(QVBoxLayout* column, QWidget* page, QObject* link, const QString& label, const QString& placeholder,
                    const QString& host, std::function<void(const QString&)> writeHost, const QList<LinkPort>& ports)
{
    QLineEdit* field = hostField(host, placeholder, page);
    // The function is moved into the connection; writeHost is empty afterwards and can't be used
    // again here.
    QObject::connect(field, &QLineEdit::textEdited, link, std::move(writeHost));
    column->addLayout(labelledField(label, field, page));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    for (const LinkPort& port : ports) {
        PortField* entry = portField(port.value, page);
        QObject::connect(entry, &PortField::portChanged, link, port.write);
        row->addLayout(labelledField(port.label, entry, page));
    }
    // Takes up the spare width, so one port field has the same size as two.
    row->addStretch(1);
    column->addLayout(row);
}

QPushButton* setupButton(const QString& text, const QString& name, QWidget* page)
{
    auto* button = new QPushButton(text, page);
    button->setObjectName(name);
    // Keeps Return in a text field from pressing one of these buttons, which would reconnect the
    // link or start a cue on the server.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Each server's branch supplies its fields, its buttons and a function for the connection's state;
// the shared code below then builds the checklist and follows the count of running cues. Two
// signal paths meet in mediaChecksChanged: changes of the link, and changes of that count after
// they have been recorded in the state.
QWidget* NewShowView::mediaSetupPage()
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    // Shown: the chosen link goes on (and stays on).
    if (m_services.applyLinkChoices) {
        // Not the wizard's full state: with just the media server filled in, this page passes on
        // no choice of console or timecode.
        NewShowState mediaOnly;
        mediaOnly.mediaServer = m_state.mediaServer;
        m_services.applyLinkChoices(mediaOnly);
    }
    QLabManager* qlab = m_services.qlab;
    PixeraManager* pixera = m_services.pixera;
    DisguiseManager* disguise = m_services.disguise;
    // Copied once, so the fields, the checks and the count agree on one server even if the state's
    // choice changes before the page goes.
    const MediaServer server = m_state.mediaServer;

    column->addWidget(sectionLabel(QStringLiteral("Configure"), page));
    // The connect row: Connect, a dot, the link's status.
    auto* connect = setupButton(QStringLiteral("Connect"), QStringLiteral("mediaConnect"), page);
    connect->setIcon(SymbolIcon::icon(QStringLiteral("bolt.horizontal"), Qt::white));
    auto* dot = new PlainLabel(page);
    dot->setObjectName(QStringLiteral("mediaConnectedDot"));
    auto* status = pageText(QString(), 12, Palette::secondary(), page);
    status->setObjectName(QStringLiteral("mediaStatus"));
    auto* connectRow = new QHBoxLayout;
    connectRow->setContentsMargins(0, 4, 0, 0);
    connectRow->setSpacing(10);
    connectRow->addWidget(connect);
    connectRow->addWidget(dot);
    connectRow->addWidget(status, 1);

    auto* testCue = new QLineEdit(m_state.testCue, page);
    testCue->setObjectName(QStringLiteral("mediaTestCueField"));
    testCue->setPlaceholderText(QStringLiteral("1"));
    testCue->setFixedWidth(54);
    QObject::connect(testCue, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.testCue = text; });
    auto* fireRow = new QHBoxLayout;
    fireRow->setContentsMargins(26, 0, 0, 0);
    fireRow->setSpacing(10);
    // Null means the server has no such button; Pixera leaves the third one null.
    QPushButton* fire = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* again = nullptr;
    auto* refusal = pageText(QString(), 11.5, Palette::yellow(), page);
    refusal->setObjectName(QStringLiteral("mediaCueRefusal"));
    refusal->setVisible(false);
    // Has to be set before the first refresh, which calls it without testing; the branches that go
    // on do so.
    std::function<std::pair<bool, QString>()> connectionState;
    QStringList checkTitles;
    QStringList beforeDetails{QStringLiteral("waiting\u2026"), QStringLiteral("waiting\u2026"),
                              QStringLiteral("waiting\u2026")};
    // Pixera and disguise: the connect row, then the follow-back checklist.
    auto useFollowTest = [&] {
        // Safe to capture by reference just because it is called further down in this same
        // function and kept nowhere. QLab doesn't use it: its section has other titles and an
        // extra line of help.
        column->addLayout(connectRow);
        column->addWidget(sectionLabel(QStringLiteral("Test, follow round-trip"), page));
        checkTitles = {QStringLiteral("Fired (running)"), QStringLiteral("Stopped (cleared)"),
                       QStringLiteral("Fired again")};
        // The second step reads "stopped" before it has passed and "Cleared" after.
        beforeDetails[1] = QStringLiteral("stopped");
    };

    if (server == MediaServer::qlab && qlab) {
        addLinkAddress(column, page, qlab, QStringLiteral("QLab computer IP"), QStringLiteral("192.168.1.50"),
                       qlab->host(), [qlab](const QString& text) { qlab->setHost(text); },
                       {{QStringLiteral("Send port"), qlab->qlabPort(), [qlab](quint16 port) { qlab->setQLabPort(port); }},
                        {QStringLiteral("Reply port"), qlab->replyPort(),
                         [qlab](quint16 port) { qlab->setReplyPort(port); }}});
        auto* passcode = new RevealableSecureField(page);
        passcode->setObjectName(QStringLiteral("qlabPasscode"));
        passcode->setText(qlab->passcode());
        QObject::connect(passcode, &RevealableSecureField::textEdited, qlab,
                         [qlab](const QString& text) { qlab->setPasscode(text); });
        column->addLayout(labelledField(QStringLiteral("Passcode (if set)"), passcode, page));
        // A press also serves as a reconnect: the standing link is dropped and a new one is made
        // with the address, ports and passcode now stored.
        QObject::connect(connect, &QPushButton::clicked, qlab, [qlab] {
            qlab->disconnectLink();
            qlab->connectLink();
        });
        connectionState = [qlab] {
            return linkConnection(qlab->isConnected(), qlab->workspaceName(), qlab->statusMessage());
        };
        column->addLayout(connectRow);
        column->addWidget(sectionLabel(QStringLiteral("Test, play a cue in QLab"), page));
        column->addWidget(pageText(QStringLiteral("Play any cue in QLab, stop it, then play it again. Corvallet ticks "
                                                  "each one as QLab runs it."),
                                   12, Palette::secondary(), page));
        // The titles speak of QLab because the test is meant to be done at that computer; the
        // buttons below are the other way to do it.
        checkTitles = {QStringLiteral("Played in QLab"), QStringLiteral("Stopped"), QStringLiteral("Played again")};
        fire = setupButton(QStringLiteral("Fire"), QStringLiteral("mediaFire"), page);
        stop = setupButton(QStringLiteral("Stop"), QStringLiteral("mediaStop"), page);
        again = setupButton(QStringLiteral("Fire again"), QStringLiteral("mediaFireAgain"), page);
        // The cue text goes into the OSC address: a character OSC keeps out
        // of addresses (one "*" would start every cue) is refused here.
        auto qlabCommand = [this, qlab, refusal](bool start) {
            const QString cue = m_state.testCue;
            // The test comes before both Fire and Stop, so neither sends a refused cue. "1*" gets
            // the text about characters; an empty field is asked for a number.
            if (!isSafeOSCAddressPart(cue)) {
                refusal->setText(cue.isEmpty() ? QStringLiteral("Type a cue number first.")
                                               : QStringLiteral("A cue number can't hold spaces or # * , / ? [ ] { }."));
                refusal->setVisible(true);
                return;
            }
            refusal->setVisible(false);
            if (start)
                qlab->testStartCue(cue);
            else
                qlab->stopCueByNumber(cue);
        };
        // The lambda is copied into three connections. What it captures is a pointer to the view,
        // one to the link and one to the label, so the copies act on the same objects.
        QObject::connect(fire, &QPushButton::clicked, this, [qlabCommand] { qlabCommand(true); });
        QObject::connect(again, &QPushButton::clicked, this, [qlabCommand] { qlabCommand(true); });
        QObject::connect(stop, &QPushButton::clicked, this, [qlabCommand] { qlabCommand(false); });
        QObject::connect(qlab, &QLabManager::changed, page, [this] { emit mediaChecksChanged(); });
    } else if (server == MediaServer::pixera && pixera) {
        addLinkAddress(
            column, page, pixera, QStringLiteral("Pixera computer IP"), QStringLiteral("192.168.1.60"), pixera->host(),
            [pixera](const QString& text) { pixera->setHost(text); },
            {{QStringLiteral("Send port"), pixera->sendPort(), [pixera](quint16 port) { pixera->setSendPort(port); }},
             {QStringLiteral("API port"), pixera->apiPort(), [pixera](quint16 port) { pixera->setApiPort(port); }}});
        // The link is stopped and then started again, whether or not it was running, so changed
        // ports come into use.
        QObject::connect(connect, &QPushButton::clicked, pixera, [pixera] {
            pixera->stop();
            pixera->restart();
        });
        connectionState = [pixera] {
            // The name shown is the timeline's, and the state is that of the API connection.
            return linkConnection(pixera->isApiConnected(), pixera->timelineName(), pixera->statusMessage());
        };
        useFollowTest();
        fire = setupButton(QStringLiteral("Fire"), QStringLiteral("mediaFire"), page);
        stop = setupButton(QStringLiteral("Stop"), QStringLiteral("mediaStop"), page);
        // The field is read at the press. Unlike QLab's, its text isn't refused: one that is no
        // number is passed on as an empty value.
        QObject::connect(fire, &QPushButton::clicked, this, [this, pixera] {
            // Not a finite number (or 0): the label goes instead.
            pixera->fireCue(parseFiniteDouble(m_state.testCue), QStringLiteral("wizard test"), true);
        });
        // The same call as Fire, with no number, so the label "stop" says what is wanted.
        QObject::connect(stop, &QPushButton::clicked, pixera,
                         [pixera] { pixera->fireCue(std::nullopt, QStringLiteral("stop"), true); });
        QObject::connect(pixera, &PixeraManager::statusChanged, page, [this] { emit mediaChecksChanged(); });
        QObject::connect(pixera, &PixeraManager::apiChanged, page, [this] { emit mediaChecksChanged(); });
    } else if (server == MediaServer::disguise && disguise) {
        addLinkAddress(column, page, disguise, QStringLiteral("disguise director IP"), QStringLiteral("192.168.1.70"),
                       disguise->host(), [disguise](const QString& text) { disguise->setHost(text); },
                       {{QStringLiteral("Send port"), disguise->sendPort(),
                         [disguise](quint16 port) { disguise->setSendPort(port); }}});
        QObject::connect(connect, &QPushButton::clicked, disguise, [disguise] {
            disguise->stop();
            // Connect doesn't override the enabled setting: a link that is switched off is stopped
            // and stays stopped.
            if (disguise->enabled())
                disguise->restart();
        });
        connectionState = [disguise] {
            // Shows the current section as the detail, so the row changes as the show moves on;
            // sectionChanged is connected below for that reason.
            return linkConnection(disguise->isConnected(), disguise->currentSection(), disguise->statusMessage());
        };
        useFollowTest();
        fire = setupButton(QStringLiteral("Play"), QStringLiteral("mediaFire"), page);
        stop = setupButton(QStringLiteral("Stop"), QStringLiteral("mediaStop"), page);
        again = setupButton(QStringLiteral("Play again"), QStringLiteral("mediaFireAgain"), page);
        // Through the output gate, as every disguise command.
        QObject::connect(fire, &QPushButton::clicked, disguise,
                         [disguise] { disguise->sendCommand(QStringLiteral("play"), QStringLiteral("Play")); });
        // Play again repeats Play. It is a separate button so that it can stay disabled until the
        // stop has been seen.
        QObject::connect(again, &QPushButton::clicked, disguise,
                         [disguise] { disguise->sendCommand(QStringLiteral("play"), QStringLiteral("Play")); });
        QObject::connect(stop, &QPushButton::clicked, disguise,
                         [disguise] { disguise->sendCommand(QStringLiteral("stop"), QStringLiteral("Stop")); });
        QObject::connect(disguise, &DisguiseManager::statusChanged, page, [this] { emit mediaChecksChanged(); });
        QObject::connect(disguise, &DisguiseManager::sectionChanged, page, [this] { emit mediaChecksChanged(); });
    } else {
        // Ends the page for no server, and for one whose manager is null. Everything after this
        // line relies on a branch having filled the titles and connectionState.
        return page;
    }

    // Shared by all pages and needed after this function returns, hence static; the order is that
    // of the flags in refresh.
    static const QStringList passedDetails{QStringLiteral("Playing"), QStringLiteral("Cleared"),
                                           QStringLiteral("Running again")};
    QList<CheckRow*> checks;
    for (int i = 0; i < 3; ++i) {
        // Made unpassed whatever the state says; the first refresh puts in the steps passed on an
        // earlier visit.
        CheckRow* row = checkRow(false, checkTitles.at(i), beforeDetails.at(i), page);
        row->setObjectName(QStringLiteral("mediaCheck.%1").arg(i));
        checks.append(row);
        column->addWidget(row);
    }
    if (server == MediaServer::qlab)
        column->addWidget(pageText(QStringLiteral("Nobody at the QLab computer? Fire a cue from here instead."), 11.5,
                                   Palette::tertiary(), page));
    if (server != MediaServer::disguise) {
        fireRow->addWidget(pageText(QStringLiteral("Cue"), 13, Palette::primary(), page));
        fireRow->addWidget(testCue);
    } else {
        // The field was created with the page as its parent, so it would show at the page's corner
        // if it were simply left out of the row.
        testCue->hide();
    }
    // Fixes the order on screen and passes over the button a server doesn't have.
    for (QPushButton* button : {fire, stop, again})
        if (button)
            fireRow->addWidget(button);
    fireRow->addStretch(1);
    column->addLayout(fireRow);
    column->addWidget(refusal);

    // Copies what it needs, because the locals are gone when the signals come. It reads the flags
    // through the view at each run, so it shows the present state.
    auto refresh = [this, checks, beforeDetails, connectionState, dot, status, fire, stop, again, server, qlab] {
        // The names say QLab, but the flags stand for the three steps of whichever server is being
        // tested.
        const bool passed[3] = {m_state.qlabRan, m_state.qlabStopped, m_state.qlabRanAgain};
        for (int i = 0; i < 3; ++i) {
            checks.at(i)->setPassed(passed[i]);
            checks.at(i)->setDetail(passed[i] ? passedDetails.at(i) : beforeDetails.at(i));
        }
        const auto [connected, text] = connectionState();
        status->setText(text);
        // Drawn for the label's own pixel ratio, so the dot stays sharp on a high-density screen.
        // Orange covers every state other than connected.
        dot->setPixmap(SymbolIcon::pixmap(QStringLiteral("circle.fill"), 8,
                                          connected ? Palette::green() : Palette::orange(), dot->devicePixelRatioF()));
        // Just QLab's Fire depends on the connection; for Pixera and disguise the button is left
        // as it was made.
        if (fire && server == MediaServer::qlab && qlab)
            fire->setEnabled(qlab->isConnected());
        // With nothing run yet there is nothing to stop; in the same way the third button waits
        // for the stop, so the checks are passed in order.
        if (stop)
            stop->setEnabled(m_state.qlabRan);
        if (again)
            again->setEnabled(m_state.qlabStopped);
    };
    // Run once by hand, as no signal will come for the state found on arrival.
    refresh();
    QObject::connect(this, &NewShowView::mediaChecksChanged, page, refresh);

    // Every change of the chosen link's running-cue count (not the count it
    // had when the page came) moves the test on.
    auto counted = std::make_shared<int>(0);
    // One way of counting for all servers, chosen by the page's server. The managers are captured
    // as plain pointers and the count is read when called.
    auto runningCount = [qlab, pixera, disguise, server]() -> int {
        switch (server) {
        case MediaServer::qlab:
            return qlab ? int(qlab->runningCues().size()) : 0;
        case MediaServer::pixera:
            return pixera ? int(pixera->runningCues().size()) : 0;
        case MediaServer::disguise:
            return disguise ? int(disguise->runningCues().size()) : 0;
        case MediaServer::none:
            break;
        }
        return 0;
    };
    *counted = runningCount();
    // If 1 cue runs on arrival, the baseline is 1. When it stops, 0 is recorded; a further signal
    // with 0 still running is dropped, so one stop isn't counted twice.
    auto track = [this, counted, runningCount] {
        const int now = runningCount();
        if (now == *counted)
            return;
        *counted = now;
        // Recorded before the signal goes out, since refresh takes the ticks and the enabled
        // buttons from the state.
        m_state.trackMediaRunState(now);
        emit mediaChecksChanged();
    };
    // The chosen manager can't be null here: that case has returned above. As the page is the
    // context, counting stops when it goes.
    if (server == MediaServer::qlab)
        QObject::connect(qlab, &QLabManager::changed, page, track);
    else if (server == MediaServer::pixera)
        QObject::connect(pixera, &PixeraManager::runningCuesChanged, page, track);
    else if (server == MediaServer::disguise)
        QObject::connect(disguise, &DisguiseManager::runningCuesChanged, page, track);
    return page;
}

// Builds the set-up for the chosen source, then a test part that is the same for all: a readout
// and one check. LTC is heard through the wizard's probe; the other sources report through the
// timecode manager and the app's clock. isArriving and refresh hide that difference from the rest.
QWidget* NewShowView::timecodeSetupPage()
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    // Read once; the lambdas below keep this copy, so they stay with the source the page was built
    // for.
    const TC tc = m_state.tc;
    // Shown: the chosen source goes on and becomes the one followed.
    if (m_services.applyLinkChoices)
        m_services.applyLinkChoices(m_state);
    AudioSetupManager* audio = m_services.audio;
    NetworkTimecodeManager* timecode = m_services.timecode;
    AppState* appState = m_services.appState;
    WizardMediaProbe* probe = m_probe.get();
    column->addWidget(sectionLabel(QStringLiteral("Configure"), page));

    // Created for LTC alone. refresh tests both for null, so it needs no case of its own for the
    // other sources.
    LevelMeterWidget* meter = nullptr;
    QLabel* channelText = nullptr;
    // Does nothing unless the LTC branch replaces it, so it can be called at the end without a
    // test.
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
        // Filled before the channel handler is connected, and again from the device handler when
        // another device is picked.
        fillChannels();
        // Only a device picked since the wizard's reset runs the probe.
        probeLTC = [this, audio, probe] {
            if (!probe || !audio)
                return;
            // Stopping matters as much as starting: the probe may still be running on the program
            // input from the audio page.
            if (m_state.ltcPicked)
                probeAudio(true);
            else
                probe->stop();
        };
        connect(devices, &QComboBox::currentIndexChanged, page, [this, audio, devices, fillChannels, probeLTC](int) {
            if (!audio)
                return;
            const QString uid = devices->currentData().toString();
            // Stays empty when "Choose…" is picked or the device has gone, which clears the LTC
            // device and, through ltcPicked, stops the probe.
            std::optional<AudioDevice> chosen;
            for (const AudioDevice& device : audio->inputDevices())
                if (device.uid == uid)
                    chosen = device;
            m_state.ltcPicked = chosen.has_value();
            audio->setLtcDevice(chosen);
            const int count = NewShowState::channelCount(chosen);
            // The new device may have fewer channels: with 2 of them, a stored index of 4 becomes
            // 1.
            if (audio->ltcChannelIndex() >= count)
                audio->setLtcChannelIndex(count - 1);
            // The channel picker is settled first; probeLTC then reads the device and channel the
            // audio setup now holds.
            fillChannels();
            probeLTC();
        });
        // The rows are filled from channel 0 upwards, so the row's index is the channel's index.
        // An emptied picker gives -1, which is ignored.
        connect(channel, &QComboBox::currentIndexChanged, page, [audio, probe](int index) {
            if (!audio || index < 0)
                return;
            audio->setLtcChannelIndex(index);
            // The running probe changes channel at once; there is no need to start it again for
            // the same device.
            if (probe)
                probe->setChannel(index);
        });
        // This text and the meter are made here but placed below the readout, in the test part.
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
        // The row shows name and address, but the address is what is stored and looked up, so that
        // is the row's data.
        for (const NetworkInterfaceOption& option : listNetworkInterfaces())
            interfaces->addItem(option.name + QStringLiteral(", ") + option.address, option.address);
        // A stored address this computer no longer has shows as "All interfaces". The handler
        // isn't connected yet, so the stored value stays until the user picks another.
        if (timecode)
            interfaces->setCurrentIndex(std::max(0, interfaces->findData(timecode->networkInterfaceIP())));
        connect(interfaces, &QComboBox::currentIndexChanged, page, [timecode, interfaces](int) {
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
    // The same test as above, so channelText and meter are known to exist here.
    if (tc == TC::ltc) {
        column->addWidget(channelText);
        column->addWidget(meter);
        auto* warning = pageText(QStringLiteral("Audio device not responding. Pick another device."), 12,
                                 Palette::yellow(), page);
        // The probe may have failed before this page came up, and its signal would not repeat
        // that.
        warning->setVisible(probe && probe->deviceNotResponding());
        if (probe)
            connect(probe, &WizardMediaProbe::deviceNotRespondingChanged, warning,
                    [warning, probe] { warning->setVisible(probe->deviceNotResponding()); });
        column->addWidget(warning);
    }
    CheckRow* arriving = checkRow(false, NewShowState::rawValue(tc) + QStringLiteral(" arriving"),
                                  QStringLiteral("waiting\u2026"), page);
    arriving->setObjectName(QStringLiteral("timecodeArriving"));
    column->addWidget(arriving);

    // One answer for all sources, used for the colour, the tick and the detail. A missing manager
    // or probe counts as nothing arriving.
    auto isArriving = [tc, timecode, probe]() -> bool {
        switch (tc) {
        case TC::none:
            return false;
        case TC::ltc:
            // LTC is judged by the probe's timecode text: as long as it is the resting value
            // nothing has been decoded.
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
    auto refresh = [tc, appState, probe, audio, readout, arriving, channelText, meter, isArriving] {
        const bool on = isArriving();
        // The resting value is the fallback, so the readout has its full width of digits even
        // without a probe or an app state.
        QString text = QString::fromLatin1(WizardMediaProbe::kRestingTimecode);
        // The probe's own reading is used for LTC, so the test shows the input being set up here;
        // the other sources show the app's clock.
        if (tc == TC::ltc)
            text = probe ? probe->tc() : text;
        else if (appState)
            text = appState->timecodeClock().currentLTC();
        readout->setText(text);
        QPalette palette = readout->palette();
        // The digits stay dim until the source arrives, so a clock that stands still isn't taken
        // for a live one.
        palette.setColor(QPalette::WindowText, on ? Palette::primary() : Palette::secondary());
        readout->setPalette(palette);
        arriving->setPassed(on);
        arriving->setDetail(on ? QStringLiteral("locked") : QStringLiteral("waiting\u2026"));
        // The index counts from 0 and the text from 1, so index 0 reads "Channel 1", as in the
        // picker.
        if (channelText && audio)
            channelText->setText(QStringLiteral("Channel %1").arg(audio->ltcChannelIndex() + 1));
        if (meter && probe)
            meter->setLevel(probe->level());
    };
    refresh();
    if (timecode) {
        // Four member pointers of the same type, which is what lets them stand in one list. They
        // all run the same refresh, and isArriving picks out the one that matters to this page.
        for (auto signal : {&NetworkTimecodeManager::mtcReceivingChanged, &NetworkTimecodeManager::sacnReceivingChanged,
                            &NetworkTimecodeManager::artnetReceivingChanged,
                            &NetworkTimecodeManager::disguiseReceivingChanged})
            connect(timecode, signal, page, refresh);
    }
    if (appState)
        connect(&appState->timecodeClock(), &TimecodeClock::currentLTCChanged, page, refresh);
    if (probe) {
        // Both the decoded time and the level run the whole refresh, which does no more than set
        // texts, colours and the meter.
        connect(probe, &WizardMediaProbe::tcChanged, page, refresh);
        connect(probe, &WizardMediaProbe::levelChanged, page, refresh);
    }
    if (audio)
        connect(audio, &AudioSetupManager::ltcChannelIndexChanged, page, refresh);
    // Last, when the meter and the signals are in place, so what the probe reports on starting
    // reaches the page.
    probeLTC();
    return page;
}

// The switch, the team and the image are kept in the wizard's state as they change; this page
// itself creates and uploads nothing. The sign-in row shows the account's state and is the one
// part that doesn't come from the wizard.
QWidget* NewShowView::cloudPage()
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 14);
    AccountManager* account = m_services.account;

    // The switch, with its title and what a cloud show brings.
    auto* switchRow = new QHBoxLayout;
    switchRow->setSpacing(10);
    auto* cloud = new ToggleSwitch(page);
    cloud->setObjectName(QStringLiteral("wantsCloudToggle"));
    cloud->setTint(Palette::accentBlue());
    cloud->setChecked(m_state.wantsCloud);
    switchRow->addWidget(cloud, 0, Qt::AlignTop);
    auto* switchTexts = new QVBoxLayout;
    switchTexts->setSpacing(2);
    switchTexts->addWidget(pageText(QStringLiteral("Create a cloud show"), 14, Palette::primary(), page,
                                    Typography::Weight::Semibold));
    switchTexts->addWidget(pageText(QStringLiteral("Live Notes, remote crew and run-time history, synced to a show code."),
                                    11.5, Palette::secondary(), page));
    switchRow->addLayout(switchTexts, 1);
    column->addLayout(switchRow);

    // The details keep their height whether shown or not.
    auto* details = new QWidget(page);
    details->setObjectName(QStringLiteral("cloudDetails"));
    // A fixed height, so the sign-in row changing its content doesn't move what is below it.
    details->setFixedHeight(214);
    auto* rows = pageColumn(details, 14);

    auto* signInRow = new QHBoxLayout;
    signInRow->setSpacing(8);
    auto* signInSymbol = new PlainLabel(details);
    auto* signInText = pageText(QString(), 12, Palette::primary(), details);
    signInText->setObjectName(QStringLiteral("cloudSignInText"));
    signInText->setWordWrap(false);
    auto* signIn = new QPushButton(QStringLiteral("Sign In"), details);
    signIn->setObjectName(QStringLiteral("cloudSignInButton"));
    signIn->setAutoDefault(false);
    signInRow->addWidget(signInSymbol);
    signInRow->addWidget(signInText);
    signInRow->addWidget(signIn);
    signInRow->addStretch(1);
    rows->addLayout(signInRow);
    // Run at first and on both account signals, because the address can become known after the
    // sign-in itself. Without an account manager the row says that sign-in is required.
    auto refreshSignIn = [account, signInSymbol, signInText, signIn] {
        const bool signedIn = account && account->isSignedIn();
        signInSymbol->setPixmap(SymbolIcon::pixmap(
            signedIn ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("person.crop.circle.badge.exclamationmark"),
            16, signedIn ? Palette::green() : Palette::orange(), signInSymbol->devicePixelRatioF()));
        const std::optional<QString> email = account ? account->userEmail() : std::nullopt;
        // An address that is missing or empty reads "Signed in as your account".
        signInText->setText(signedIn ? QStringLiteral("Signed in as ")
                                           + (email && !email->isEmpty() ? *email : QStringLiteral("your account"))
                                     : QStringLiteral("Sign in required."));
        signIn->setVisible(!signedIn);
    };
    refreshSignIn();
    if (account) {
        connect(account, &AccountManager::isSignedInChanged, signInText, refreshSignIn);
        connect(account, &AccountManager::userEmailChanged, signInText, refreshSignIn);
        // Each press starts its own sign-in; the row follows the account.
        connect(signIn, &QPushButton::clicked, account, [account] { account->beginSignIn(); });
    }

    auto* teamBlock = new QVBoxLayout;
    teamBlock->setSpacing(5);
    teamBlock->addWidget(fieldLabel(QStringLiteral("Team (optional)"), false, details));
    // One text as typed, commas and all; it isn't split or checked on this page.
    auto* team = new QLineEdit(m_state.team, details);
    team->setObjectName(QStringLiteral("teamField"));
    team->setPlaceholderText(QStringLiteral("emails, comma-separated"));
    connect(team, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.team = text; });
    teamBlock->addWidget(team);
    rows->addLayout(teamBlock);

    auto* imageBlock = new QVBoxLayout;
    imageBlock->setSpacing(5);
    imageBlock->addWidget(fieldLabel(QStringLiteral("Show image (optional)"), false, details));
    auto* imageRow = new QHBoxLayout;
    imageRow->setSpacing(12);
    auto* thumbnail = new PlainLabel(details);
    thumbnail->setObjectName(QStringLiteral("showImageThumbnail"));
    thumbnail->setFixedSize(54, 40);
    thumbnail->setAlignment(Qt::AlignCenter);
    thumbnail->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 15); border-radius: 6px;"));
    auto* choose = new QPushButton(details);
    choose->setObjectName(QStringLiteral("chooseLogoButton"));
    choose->setAutoDefault(false);
    // Without a chooser function in the services the button is shown but can't be pressed.
    choose->setEnabled(bool(m_services.chooseLogo));
    auto* remove = new QPushButton(QStringLiteral("Remove"), details);
    remove->setObjectName(QStringLiteral("removeLogoButton"));
    remove->setFlat(true);
    remove->setAutoDefault(false);
    imageRow->addWidget(thumbnail);
    imageRow->addWidget(choose);
    imageRow->addWidget(remove);
    imageRow->addStretch(1);
    imageBlock->addLayout(imageRow);
    rows->addLayout(imageBlock);
    rows->addWidget(pageText(QStringLiteral("Shown on the report, Stage Display and Live Notes. Uploaded when the show "
                                            "is created."),
                             11, Palette::secondary(), details));
    column->addWidget(details);

    auto refreshImage = [this, thumbnail, choose, remove] {
        // Decoded afresh from the stored bytes at each run; the state keeps the image file's
        // bytes, not the picture.
        QImage image;
        if (m_state.wizardLogo)
            image.loadFromData(*m_state.wizardLogo);
        // Bytes that don't decode show the photo symbol. The buttons go by the bytes and not by
        // the picture, so they still read "Change" and "Remove".
        if (!image.isNull())
            thumbnail->setPixmap(QPixmap::fromImage(image.scaled(54, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        else
            thumbnail->setPixmap(SymbolIcon::pixmap(QStringLiteral("photo"), 20, Palette::secondary(),
                                                    thumbnail->devicePixelRatioF()));
        choose->setText(m_state.wizardLogo ? QStringLiteral("Change") : QStringLiteral("Choose\u2026"));
        remove->setVisible(m_state.wizardLogo.has_value());
    };
    refreshImage();
    connect(choose, &QPushButton::clicked, this, [this, refreshImage, choose] {
        if (!m_services.chooseLogo)
            return;
        // The chooser may answer after the user has moved on. The two guarded pointers tell
        // whether the page and the view still exist by then; refreshImage can't tell by itself.
        QPointer<QPushButton> alive(choose);
        QPointer<NewShowView> self(this);
        m_services.chooseLogo(this, [self, alive, refreshImage](std::optional<QByteArray> bytes) {
            // No bytes means nothing was chosen, and the image there was before is kept.
            if (!self || !bytes)
                return;
            // Stored even when the page has gone, so the choice is there when the page is built
            // again; just the drawing depends on the page.
            self->m_state.wizardLogo = *bytes;
            if (alive)
                refreshImage();
        });
    });
    connect(remove, &QPushButton::clicked, this, [this, refreshImage] {
        // The optional is emptied, not set to empty bytes, since the button texts go by whether it
        // holds a value.
        m_state.wizardLogo.reset();
        refreshImage();
    });

    // Off: the details are hidden (so they take no clicks) but keep their
    // place; the switch fades them in and out.
    QSizePolicy keepPlace = details->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    // sizePolicy() gives a copy, so the change takes effect when it is set back. It has to be in
    // place before the details are first hidden, or the space would close.
    details->setSizePolicy(keepPlace);
    // Set directly, so the page opens in its final state; the fade made on the next line is for
    // later presses of the switch.
    details->setVisible(m_state.wantsCloud);
    auto* fade = new AnimatedVisibility(details, AnimatedVisibility::fade(), Motion::easeInOut018(), details);
    // The state changes at once and doesn't wait for the fade to end. Team and image are kept when
    // the switch goes off.
    connect(cloud, &QAbstractButton::toggled, this, [this, fade](bool on) {
        m_state.wantsCloud = on;
        fade->setVisible(on);
    });
    return page;
}

// Gathers the summary from the state and the services and changes neither. The rows come out in
// the order they are shown in.
QList<QPair<QString, QString>> NewShowView::reviewRows() const
{
    const QString dash = QStringLiteral("\u2014");
    // A dash stands until a program device is known, which covers both no audio setup and no
    // device chosen in it.
    QString audio = dash;
    if (m_services.audio && m_services.audio->pgmDevice())
        audio = m_services.audio->pgmDevice()->name;
    // The MA2 is described by the way its cues come in, over MIDI; the other consoles appear by
    // name.
    const QString lighting = m_state.console == Console::ma2 ? QStringLiteral("grandMA2 \u00b7 MIDI MSC cue input")
                                                             : NewShowState::rawValue(m_state.console);
    // An empty name becomes a dash, so no row is left without a value. Camera shows the bare word
    // when the services give no summary, and no media server is written "None".
    return {
        {QStringLiteral("Show"), m_state.name.isEmpty() ? dash : m_state.name},
        {QStringLiteral("Acts"), m_state.schedule.actsSummary()},
        {QStringLiteral("Camera"), m_services.cameraSummary ? m_services.cameraSummary() : QStringLiteral("Camera")},
        {QStringLiteral("Program audio"), audio},
        {QStringLiteral("Lighting"), lighting},
        {QStringLiteral("Media server"), m_state.mediaServer == MediaServer::none
                                             ? QStringLiteral("None")
                                             : NewShowState::rawValue(m_state.mediaServer)},
        {QStringLiteral("Timecode"), NewShowState::rawValue(m_state.tc)},
        {QStringLiteral("Cloud"), m_state.wantsCloud ? QStringLiteral("Yes") : QStringLiteral("No")},
    };
}

// A snapshot taken when the page is built: it connects to no signal, so later changes show when
// the step is opened again.
QWidget* NewShowView::reviewPage()
{
    auto* page = new QWidget;
    auto* column = pageColumn(page, 10);
    // The list is a temporary that the loop keeps alive, so the references to its pairs hold until
    // the loop ends.
    for (const auto& [label, value] : reviewRows()) {
        auto* row = new QWidget(page);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->addWidget(pageText(label, 13, Palette::secondary(), row));
        line->addStretch(1);
        QLabel* shown = pageText(value, 13, Palette::primary(), row, Typography::Weight::Semibold);
        // Values stay on one line at the right edge; a wrapping label beside a stretch could be
        // squeezed into several short lines.
        shown->setWordWrap(false);
        line->addWidget(shown);
        column->addWidget(row);
        // A rule after each row, the last one included, which also sets the footnote apart.
        auto* rule = new QFrame(page);
        rule->setFrameShape(QFrame::HLine);
        column->addWidget(rule);
    }
    QLabel* footnote = pageText(
        QStringLiteral("Create writes the .qvshow (you'll pick where) and switches on everything above."), 12,
        Palette::secondary(), page);
    footnote->setContentsMargins(0, 6, 0, 0);
    column->addWidget(footnote);
    return page;
}

}  // namespace corvallet
