#pragma once

#include "ui/live/MainLightingListChoice.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class AlertCenter;
class AppState;
class CueManager;
class OSCManager;
class ProjectManager;
class UserDefaults;
struct AppNotice;
struct CueEvent;

// Asks, once a take is over, which of the several lighting lists the console
// fired from is the main show list. While the take records it only watches
// the cues and queues one question; the question is asked when the take has
// stopped and finalised and the interval sheet is closed. The answer goes
// into the console output settings and the project. Main thread.
class MainCueListPrompts : public QObject {
    Q_OBJECT

public:

    // `intervalSheetShown`: whether the interval suggestion sheet is open.
    MainCueListPrompts(AppState& state, CueManager& cues, OSCManager& osc, ProjectManager& project,
                       UserDefaults& defaults, AlertCenter& alerts, std::function<bool()> intervalSheetShown,
                       QObject* parent = nullptr);

    const std::optional<MainLightingListChoice>& queuedLightingListChoice() const { return m_queued; }
    const std::optional<QString>& lastLightingListPromptSignature() const { return m_lastSignature; }
    bool askMainListAfterTake() const;
    void setAskMainListAfterTake(bool ask);

    // Run whenever the number of the take's cues changes.
    void detectMainLightingLists();
    // Run whenever the queued question, recording, finalising or the interval
    // sheet changes: asks a queued question once the screen is free.
    void presentQueuedLightingListChoice();

    // The sequence (grandMA3) or cue list (Eos) numbers found in the cues.
    static QList<int> listNumbers(MainLightingListChoice::Console console, const QList<CueEvent>& cues);
    // The queued numbers with those found now.
    QList<int> lightingListChoices(const MainLightingListChoice& choice) const;
    // "Sequence 101, Main Show", "Cue List 2".
    QString lightingListChoiceTitle(const QString& kindWord, int number, const QString& trackKey) const;
    // The notice for a question with these numbers, with its four kinds of action.
    AppNotice lightingListNotice(MainLightingListChoice::Console console, const QList<int>& numbers);
    void chooseMainLightingList(MainLightingListChoice::Console console, int number);
    void openProjectSettings();

signals:
    void queuedLightingListChoiceChanged();

private:
    void setQueued(const std::optional<MainLightingListChoice>& choice);

    AppState& m_state;
    CueManager& m_cues;
    OSCManager& m_osc;
    ProjectManager& m_project;
    UserDefaults& m_defaults;
    AlertCenter& m_alerts;
    std::function<bool()> m_intervalSheetShown;

    std::optional<MainLightingListChoice> m_queued;
    std::optional<QString> m_lastSignature;
};

}  // namespace corvallet
