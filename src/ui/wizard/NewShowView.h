#pragma once

#include "project/CameraChoiceHold.h"
#include "project/NewShowState.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvallet {

class AccountManager;
class AppState;
class AudioSetupManager;
class CameraManager;
class NDIManager;
class DisguiseManager;
class MIDIInputManager;
class NetworkTimecodeManager;
class OSCManager;
class PixeraManager;
class QLabManager;
class ProjectManager;
class WizardMediaProbe;

// The new-show wizard: one window that walks the operator through the show's
// name and schedule, programme picture and sound, lighting console, media
// server, timecode and cloud wishes, then creates the show file. Its state
// and rules are NewShowState's; this view draws the header (counter, dots,
// close), the page of the shown step and the footer (Back, Skip setup,
// Next or Create). Pages keep no state of their own: each is rebuilt from
// the state when its step comes on screen. Main thread.
class NewShowView : public QWidget {
    Q_OBJECT

public:
    using Step = NewShowState::Step;
    using Console = NewShowState::Console;
    using MediaServer = NewShowState::MediaServer;
    using TC = NewShowState::TC;

    // What the wizard uses of the application.
    struct Services {
        ProjectManager* project = nullptr;
        AppState* appState = nullptr;
        AudioSetupManager* audio = nullptr;
        OSCManager* osc = nullptr;
        MIDIInputManager* midi = nullptr;
        QLabManager* qlab = nullptr;
        PixeraManager* pixera = nullptr;
        DisguiseManager* disguise = nullptr;
        NetworkTimecodeManager* timecode = nullptr;
        CameraManager* camera = nullptr;
        // Where the camera page's choice goes: held while a take records.
        // None: the wizard holds it itself (a choice still held when it
        // closes is then dropped).
        CameraChoiceHold* cameraChoice = nullptr;
        NDIManager* ndi = nullptr;
        // The cloud page's sign-in row.
        AccountManager* account = nullptr;
        // The clock of the console test's echo window; none: the wall clock.
        std::function<QDateTime()> now;
        std::function<void(const QString& event, const QVariantMap& properties)> track;
        // Switches on the chosen console input, media server link and
        // timecode source.
        std::function<void(const NewShowState& state)> applyLinkChoices;
        // The cloud follow-up after creation (sign-in, cloud show, logo).
        std::function<void()> createCloudShow;
        // The review's camera row.
        std::function<QString()> cameraSummary;
        // Closes the window "new-show".
        std::function<void()> dismiss;
        // The show is created: the wizard closes and the show comes on
        // screen (the launcher goes too). `dismiss` when unset.
        std::function<void()> openCreated;
        // Whether a new show may replace the open project now (not under a
        // take: the take belongs to the open project); says why not itself.
        std::function<bool()> mayCreate;
        // The wizard's capture probe; none: no level on the audio page.
        std::function<std::unique_ptr<WizardMediaProbe>()> makeProbe;
        // Reads a chosen show image off the main thread (bounded); `done`
        // on the main thread with the bytes, none when it is no image.
        std::function<void(QWidget* parent, std::function<void(std::optional<QByteArray>)> done)> chooseLogo;
    };

    static constexpr int contentWidth = 800;
    static constexpr int contentHeight = 600;
    // On a shorter free area (a scaled screen) it is as tall as it leaves,
    // down to this; the page scrolls.
    static constexpr int leastHeight = 400;

    explicit NewShowView(Services services, QWidget* parent = nullptr);
    ~NewShowView() override;

    const NewShowState& state() const { return m_state; }
    WizardMediaProbe* probe() const { return m_probe.get(); }
    CameraChoiceHold* cameraChoice() const { return m_cameraChoice; }
    // The hold's view of a camera manager: the selection by unique ID.
    static CameraChoiceHold::Camera cameraChoiceOf(CameraManager& camera);
    QWidget* page() const { return m_page; }

    void goBack();
    void goNext();
    // The close button: "wizard_abandoned", then the window closes.
    void abandonWizard();
    // The first page's reset: step 1, a new random name, every choice back.
    void resetWizard();
    // "Skip setup" and "Create Show ✓".
    void createShow();

    // What a choice page's card does.
    void chooseConsole(Console console);
    void chooseMediaServer(MediaServer server);
    void chooseTimecode(TC tc);

    // Points the probe at the programme input, or with `decodeLTC` at the
    // LTC input (the programme input when none is set); stops it when the
    // device has no capture device.
    void probeAudio(bool decodeLTC);

    // The console page's "Send GO": the test cue fired back to the desk.
    void sendTestGo();
    // A lighting cue arrived: confirms the test cue when it is its echo.
    void checkTestCueEcho();

    // More than one point of the page lies below the visible area.
    static bool moreBelow(qreal viewportHeight, qreal contentHeight, qreal contentTop);
    bool moreBelow() const;
    // The step dots are springing to a new step.
    bool isStepDotsSpringing() const;
    // The window's opaque grey.
    static QColor backgroundGrey();

    // The review's rows, label and value.
    QList<QPair<QString, QString>> reviewRows() const;

signals:
    void stepShown(NewShowState::Step step);
    // The console page's checks changed.
    void consoleChecksChanged();
    // The media server page's stages changed.
    void mediaChecksChanged();
    // Creation ended: the show exists, or it stopped on the way.
    void creationFinished(bool created);

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    void refreshMoreBelow();
    // Back, Skip setup and the primary button (Next, Create Show), for the row below the body.
    void buildFooterButtons();
    void showStep();
    void refreshChrome();
    void stopProbe();


    Services m_services;
    NewShowState m_state;
    std::unique_ptr<WizardMediaProbe> m_probe;
    CameraChoiceHold* m_cameraChoice = nullptr;
    bool m_creating = false;

    QLabel* m_counter = nullptr;
    QWidget* m_dots = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_moreBelowHint = nullptr;
    QPointer<QWidget> m_page;
    QLabel* m_heading = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_primary = nullptr;
};

// The content of the new-show window: builds its content when shown and
// throws it away when the window hides, so every opening starts a wizard
// from its first values with a new probe.
class FreshEachOpen : public QWidget {
    Q_OBJECT

public:
    using Content = std::function<QWidget*(QWidget* parent)>;

    explicit FreshEachOpen(Content content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    QUuid session() const { return m_session; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Content m_makeContent;
    QPointer<QWidget> m_content;
    QUuid m_session;
};

}  // namespace corvallet
