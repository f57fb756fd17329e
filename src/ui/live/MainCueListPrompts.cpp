/*
 * Builds a question from the live cues and turns it into a notice whose buttons write the answer
 * back. detectMainLightingLists fills m_queued during a take; presentQueuedLightingListChoice
 * empties it and posts the notice once nothing blocks it. m_lastSignature outlives the queue, so
 * the same numbers are not queued twice in a row. Nothing here calls either step, so both rely on
 * outside calls when their inputs change.
 */
#include "ui/live/MainCueListPrompts.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/UserDefaults.h"
#include "log/AlertCenter.h"
#include "log/AppNotice.h"
#include "model/CueEvent.h"
#include "model/LXTrackKey.h"
#include "osc/ConsoleType.h"
#include "osc/OSCManager.h"
#include "project/ProjectManager.h"
#include "appstate/AppStateSettingsKeys.h"
#include "ui/live/LiveViewSettingsKeys.h"

#include <QPointer>

#include <algorithm>

namespace corvallet {

using Console = MainLightingListChoice::Console;

// The services are kept as references and must outlive this object. An empty intervalSheetShown
// counts as a closed sheet.
MainCueListPrompts::MainCueListPrompts(AppState& state, CueManager& cues, OSCManager& osc, ProjectManager& project,
                                       UserDefaults& defaults, AlertCenter& alerts,
                                       std::function<bool()> intervalSheetShown, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_cues(cues)
    , m_osc(osc)
    , m_project(project)
    , m_defaults(defaults)
    , m_alerts(alerts)
    , m_intervalSheetShown(std::move(intervalSheetShown))
{
}

bool MainCueListPrompts::askMainListAfterTake() const
{
    // With no stored value the answer is yes, so the question is asked until someone turns it off.
    return m_defaults.boolValue(QString::fromLatin1(AppStateSettingsKeys::askMainListAfterTake)).value_or(true);
}

void MainCueListPrompts::setAskMainListAfterTake(bool ask)
{
    m_defaults.set(QString::fromLatin1(AppStateSettingsKeys::askMainListAfterTake), ask);
}

void MainCueListPrompts::setQueued(const std::optional<MainLightingListChoice>& choice)
{
    // An equal value emits nothing, so listeners run only on a real change. The member is set
    // before the signal, so a slot that reads it sees the new value.
    if (m_queued == choice)
        return;
    m_queued = choice;
    emit queuedLightingListChoiceChanged();
}

// Cues of the other console and cues without a number are passed over. Eos cues from lists 5, 1, 5
// and 2 give 1, 2, 5; sorting makes the signature independent of the order in which the lists
// fired.
QList<int> MainCueListPrompts::listNumbers(Console console, const QList<CueEvent>& cues)
{
    QList<int> numbers;
    for (const CueEvent& cue : cues) {
        std::optional<int> number;
        if (console == Console::ma3 && cue.source == CueSource::grandMA3)
            number = cue.ma3SequenceNumber;
        else if (console == Console::eos && cue.source == CueSource::eos)
            number = cue.eosCueList;
        if (number && !numbers.contains(*number))
            numbers.append(*number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

void MainCueListPrompts::detectMainLightingLists()
{
    // Only one question waits at a time. Lists that turn up after it was queued are not queued
    // here; lightingListChoices merges them in when the question is asked.
    if (!askMainListAfterTake() || !m_state.isRecording() || m_queued)
        return;
    // grandMA3 first: Eos lists are looked at only when no grandMA3 question
    // applies at all, not when the same one was already asked.
    const auto tryConsole = [this](Console console, bool following) {
        // A single number leaves nothing to choose. The following flag is the console's detection
        // setting, which chooseMainLightingList turns off, so a console whose list was picked
        // raises no further question.
        const QList<int> numbers = listNumbers(console, m_cues.liveCues());
        if (!following || numbers.size() < 2)
            return false;
        const QString signature = MainLightingListChoice::signature(console, numbers);
        // Only the latest signature is remembered, for both consoles together. After ma3:101,102
        // the same pair stays quiet, while a later take with sequence 103 as well gives
        // ma3:101,102,103 and a new question.
        if (m_lastSignature != signature) {
            m_lastSignature = signature;
            setQueued(MainLightingListChoice{console, numbers});
        }
        return true;
    };
    if (tryConsole(Console::ma3, m_osc.ma3UseDetectedSequence()))
        return;
    tryConsole(Console::eos, m_osc.eosUseDetectedCueList());
}

// Queued 101, 102 and live cues from 102, 103 give 101, 102, 103. Queued numbers stay in the
// result even when no live cue carries them now.
QList<int> MainCueListPrompts::lightingListChoices(const MainLightingListChoice& choice) const
{
    QList<int> numbers = choice.numbers;
    for (int number : listNumbers(choice.console, m_cues.liveCues())) {
        if (!numbers.contains(number))
            numbers.append(number);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

void MainCueListPrompts::presentQueuedLightingListChoice()
{
    if (!m_queued)
        return;
    // The question stays queued while any of these holds, and a later call asks it.
    if (m_state.isRecording() || m_state.isFinalizingRecording() || (m_intervalSheetShown && m_intervalSheetShown()))
        return;
    // Copied first because setQueued clears m_queued. Clearing before posting means that a slot
    // which calls back into this method finds nothing queued and cannot post the notice twice.
    const MainLightingListChoice choice = *m_queued;
    setQueued(std::nullopt);
    m_alerts.post(lightingListNotice(choice.console, lightingListChoices(choice)));
}

QString MainCueListPrompts::lightingListChoiceTitle(const QString& kindWord, int number, const QString& trackKey) const
{
    QString name;
    bool found = false;
    for (const LXTrackInfo& track : m_cues.seenLXTracks()) {
        if (track.key == trackKey) {
            name = track.name;
            found = true;
            break;
        }
    }
    // Live cues are searched only when no seen track has the key; a seen track wins even if its
    // name is empty.
    if (!found) {
        for (const CueEvent& cue : m_cues.liveCues()) {
            if (lxTrackKeyOf(cue) == trackKey && cue.ma3SequenceName && !cue.ma3SequenceName->isEmpty()) {
                name = *cue.ma3SequenceName;
                break;
            }
        }
    }
    // A name made only of spaces trims to nothing and leaves the bare title, such as "Cue List 2".
    name = name.trimmed();
    const QString title = kindWord + QLatin1Char(' ') + QString::number(number);
    return name.isEmpty() ? title : title + QStringLiteral(", ") + name;
}

AppNotice MainCueListPrompts::lightingListNotice(Console console, const QList<int>& numbers)
{
    const bool ma3 = console == Console::ma3;
    AppNotice notice;
    notice.title = ma3 ? QStringLiteral("Multiple MA3 Sequences Detected") : QStringLiteral("Multiple Eos Cue Lists Detected");
    notice.message = ma3 ? QStringLiteral("Choose the main show sequence to use for cue playback and project defaults.")
                         : QStringLiteral("Choose the main show cue list to use for cue playback and project defaults.");
    notice.style = AppNotice::Style::banner;
    notice.isWarning = false;
    // The key is built from the merged numbers, so it can differ from m_lastSignature, which holds
    // the numbers at the time of queuing.
    notice.key = QStringLiteral("lighting-list-") + MainLightingListChoice::signature(console, numbers);
    const QString kindWord = ma3 ? QStringLiteral("Sequence") : QStringLiteral("Cue List");
    // The actions run later, when this object may be gone. The guarded pointer is then null and
    // they do nothing.
    QPointer<MainCueListPrompts> self(this);
    for (int number : numbers) {
        AppNotice::Action action;
        // The third argument is a track key such as ma3:101, which the title lookup compares with
        // the keys of tracks and cues.
        action.title = lightingListChoiceTitle(kindWord, number,
                                               MainLightingListChoice::prefix(console) + QString::number(number));
        action.role = AppNotice::Action::Role::prominent;
        action.run = [self, console, number] {
            if (self)
                self->chooseMainLightingList(console, number);
        };
        notice.actions.append(action);
    }
    AppNotice::Action settings;
    settings.title = QStringLiteral("Project Settings\u2026");
    settings.run = [self] {
        if (self)
            self->openProjectSettings();
    };
    AppNotice::Action never;
    never.title = QStringLiteral("Don't Ask Again");
    never.run = [self] {
        if (self)
            self->setAskMainListAfterTake(false);
    };
    AppNotice::Action notNow;
    notNow.title = QStringLiteral("Not Now");
    // Nothing needs undoing: the question left the queue before the notice was posted, and
    // m_lastSignature keeps the same numbers from being queued again straight away.
    notNow.run = [] {};
    notice.actions << settings << never << notNow;
    return notice;
}

// Gives the console output and the project the same three values: console type, detection off and
// the chosen number. The two sides must stay in step, so a change to one branch's output calls
// belongs in its project calls too.
void MainCueListPrompts::chooseMainLightingList(Console console, int number)
{
    if (console == Console::ma3) {
        m_osc.setConsoleOutType(ConsoleType::ma3);
        m_osc.setMa3UseDetectedSequence(false);
        m_osc.setMa3SequenceNumber(number);
        m_project.setConsoleType(rawValue(ConsoleType::ma3));
        m_project.setMa3UseDetectedSeq(false);
        m_project.setMa3SequenceNumber(number);
    } else {
        m_osc.setConsoleOutType(ConsoleType::eos);
        m_osc.setEosUseDetectedCueList(false);
        m_osc.setEosDefaultCueList(number);
        m_project.setConsoleType(rawValue(ConsoleType::eos));
        m_project.setEosUseDetectedCueList(false);
        m_project.setEosDefaultCueList(number);
    }
    m_project.setIsDirty(true);
}

void MainCueListPrompts::openProjectSettings()
{
    m_project.setShowProjectSettings(true);
}

}  // namespace corvallet
