/*
 * Joins the talk marker trigger to the audio meter, the recording state and the live take's cues,
 * and builds the settings page that edits the same trigger. Levels enter through the raw level
 * tap; when the trigger reports a talk start, the handler looks up the track's name and adds the
 * note. The page writes straight to the trigger, and the note handler reads the track index afresh
 * at each talk start, so a newly chosen track names the next note.
 */
#include "app/wiring/AppWiringTalkMarkers.h"

#include "app/managers/AppManagers.h"
#include "appstate/AppState.h"
#include "audio/AudioMeterKeeper.h"
#include "audio/AudioSetupManager.h"
#include "cues/CueManager.h"
#include "cues/TalkMarkerNotes.h"
#include "trainer/TalkMarkerTrigger.h"
#include "ui/kit/PlainLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPointer>

namespace corvallet {

void wireTalkMarkers(AppManagers& managers)
{
    TalkMarkerTrigger& trigger = managers.talkMarkers();
    trigger.configure();
    managers.audioSetup().meterKeeper().setRawLevelTap(trigger.levelHandler());

    const QPointer<AppState> state(&managers.appState());
    // Seeds the present state, since the signal below reports only later changes and a take may
    // already be running.
    trigger.setRecording(state->isRecording());
    QObject::connect(state.data(), &AppState::isRecordingChanged, &trigger, [state, &trigger] {
        if (state && state->isRecording() != trigger.recording())
            trigger.setRecording(state->isRecording());
    });

    const QPointer<AudioSetupManager> audio(&managers.audioSetup());
    const QPointer<CueManager> cues(&managers.cueManager());
    const QPointer<TalkMarkerTrigger> weakTrigger(&trigger);
    // A second wiring replaces the first.
    QObject::disconnect(&trigger, &TalkMarkerTrigger::talkStarted, &trigger, nullptr);
    const auto addTalkNote = [audio, cues, state, weakTrigger](double age) {
        // The audio setup is not required here: without it the name list stays empty and the note
        // is still added.
        if (!cues || !state || !weakTrigger)
            return;
        // Names keep the order of the tracks, because the trigger's track index is a position in
        // that list.
        QList<QString> names;
        if (audio) {
            for (const AudioTrack& track : audio->tracks())
                names.append(track.name);
        }
        const QString track = TalkMarkerNotes::trackName(names, weakTrigger->trackIndex());
        TalkMarkerNotes::addToLiveTake(*cues, *state, track, age);
    };
    QObject::connect(&trigger, &TalkMarkerTrigger::talkStarted, &trigger, addTalkNote);
}

QWidget* makeTalkMarkerSettings(AppManagers& managers, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("talkMarkerSettings"));
    auto* form = new QFormLayout(page);
    TalkMarkerTrigger& trigger = managers.talkMarkers();
    const QPointer<TalkMarkerTrigger> target(&trigger);
    auto* enabled = new QCheckBox(QStringLiteral("Add a note when someone talks on a track"), page);
    enabled->setObjectName(QStringLiteral("talkMarkerEnabled"));
    enabled->setChecked(trigger.enabled());
    form->addRow(enabled);
    auto* track = new QComboBox(page);
    track->setObjectName(QStringLiteral("talkMarkerTrack"));
    const QList<AudioTrack> tracks = managers.audioSetup().tracks();
    for (qsizetype i = 0; i < tracks.size(); ++i)
        track->addItem(tracks[i].name, int(i));
    // An index beyond the present tracks gets its own entry, so the selection below finds a match.
    // With two tracks the entries hold 0 and 1; a stored index of 7 adds "Intercom" holding 7.
    if (track->findData(trigger.trackIndex()) < 0)
        track->addItem(QStringLiteral("Intercom"), trigger.trackIndex());
    track->setCurrentIndex(track->findData(trigger.trackIndex()));
    form->addRow(QStringLiteral("Track:"), track);
    auto* level = new QDoubleSpinBox(page);
    level->setObjectName(QStringLiteral("talkMarkerLevel"));
    level->setRange(0.01, 0.5);
    level->setSingleStep(0.01);
    level->setDecimals(2);
    level->setValue(trigger.threshold());
    form->addRow(QStringLiteral("Talk level:"), level);
    auto* about = new PlainLabel(
        QStringLiteral("While recording, adds a note at the moment someone starts talking on the chosen track, for "
                       "example an intercom chat channel used to give notes by voice. A breath between words stays "
                       "one note. The track must be enabled so it is recorded."),
        page);
    about->setWordWrap(true);
    form->addRow(about);
    // The handlers are connected after the controls are filled, so opening the page writes nothing
    // back to the trigger.
    QObject::connect(enabled, &QCheckBox::toggled, page, [target](bool on) {
        if (target)
            target->setEnabled(on);
    });
    QObject::connect(track, &QComboBox::currentIndexChanged, page, [target, track](int index) {
        // An index of -1 means no selection; its empty data would convert to 0 and pick the first
        // track.
        if (target && index >= 0)
            target->setTrackIndex(track->itemData(index).toInt());
    });
    QObject::connect(level, &QDoubleSpinBox::valueChanged, page, [target](double value) {
        if (target)
            target->setThreshold(float(value));
    });
    return page;
}

}  // namespace corvallet
