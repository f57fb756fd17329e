/*
 * Runs the show-calling screen: it loads a take and its cues, plays it, turns key presses and lane
 * clicks into calls on the session, then scores, stores and certifies the run. File reads go to
 * folder queues and come back to the main thread with a generation number, so a late answer for an
 * earlier take is dropped. The session and player announce changes by signal, and most of those
 * end in refresh(), which hands complete state to the toolbar, lanes and video area. Cues must be
 * loaded into the session before a seek to the range start, and the score recomputed before it is
 * saved.
 */
#include "ui/trainer/CallingView.h"

#include "platform/media/MoviePlayer.h"
#include "platform/media/StillImageEncoder.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "foundation/FolderQueues.h"
#include "foundation/UserDefaults.h"
#include "trainer/CallSessionController.h"
#include "trainer/DrillSettings.h"
#include "trainer/TrainerPlayer.h"
#include "trainer/VoiceCallRecognizer.h"
#include "trainer/TrainerAttestClient.h"
#include "ui/trainer/CallHistorySheet.h"
#include "ui/trainer/CallScorecardSheet.h"
#include "cues/CueManager.h"
#include "trainer/TrainerGapSkips.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/kit/VideoView.h"
#include "ui/trainer/CallLaneCard.h"
#include "ui/trainer/CallingToolbar.h"
#include "ui/trainer/CallingVideoArea.h"
#include "ui/kit/FrameOnScreen.h"
#include "ui/trainer/TrainerFullScreen.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QAbstractScrollArea>
#include <QFrame>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

// A character's position in these strings is its lane index, so "a" and "j" both belong to lane 0,
// "g" and "'" to lane 4. The two strings must stay the same length, since rebuildLanes limits the
// number of lanes by kGoKeys alone.
const QString kStandbyKeys = QStringLiteral("asdfg");
const QString kGoKeys = QStringLiteral("jkl;'");

// Writes a cue number the way it is spoken or typed: 12.0 becomes "12" and 12.5 becomes "12.5".
// The result does not depend on the user's locale, so the decimal sign is a point.
QString cueNumberWord(double value)
{
    // NaN and infinity have no digits to write, and casting them to an integer below would be
    // undefined.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // The clamp keeps the value well inside qint64, so the cast on whole numbers cannot overflow.
    // A number beyond a thousand million comes out as the limit itself.
    const double limited = std::clamp(value, -1e9, 1e9);
    if (limited == std::trunc(limited))
        return QString::number(qint64(limited));
    // Without a format argument, to_chars gives the shortest text that reads back as the same
    // double, so 0.1 stays "0.1" with no trailing digits. It writes no terminating zero, hence the
    // explicit length below.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, limited);
    return QString::fromLatin1(buffer, end - buffer);
}

}  // namespace

// The name under which attempts are stored and looked up, so changing this rule would separate a
// recording from its saved history. The folder is not part of it: two files of the same name in
// different folders share one history.
QString CallingView::recordingID(const std::optional<QUrl>& url)
{
    // With nothing loaded the identifier is a dash, not an empty string.
    if (!url)
        return QStringLiteral("\u2014");
    // Just the last suffix is cut: "act.1.mov" gives "act.1". A name such as ".mov" has nothing
    // before its dot, so the whole file name is used instead.
    return QFileInfo(url->path()).completeBaseName().isEmpty() ? QFileInfo(url->path()).fileName()
                                                               : QFileInfo(url->path()).completeBaseName();
}

// An empty name counts as no name and falls through to the e-mail; with neither present the caller
// is "You".
QString CallingView::callerName(const std::optional<QString>& userName, const std::optional<QString>& userEmail)
{
    if (userName && !userName->isEmpty())
        return *userName;
    if (userEmail)
        return *userEmail;
    return QStringLiteral("You");
}

// Vocabulary handed to the speech recogniser as hints: fixed calling words followed by the run's
// cue numbers in cue order. Repeated numbers are not filtered out.
QStringList CallingView::contextualWords(const QList<double>& cueNumbers)
{
    QStringList words{"LX", "media", "Q", "cue", "fly", "automation", "go", "standby", "warn"};
    for (double n : cueNumbers)
        words.append(cueNumberWord(n));
    return words;
}

// The services are moved into the member first, and the player then reads the audio system from
// m_services; reading it from the parameter would see a moved-from object.
CallingView::CallingView(Services services, QWidget* parent)
    : QWidget(parent),
      m_services(std::move(services)),
      m_session(std::make_unique<CallSessionController>()),
      m_player(std::make_unique<TrainerPlayer>(m_services.audioSystem)),
      m_gaps(std::make_unique<TrainerGapSkips>())
{
    setObjectName(windowID());
    setWindowTitle(QStringLiteral("Show Calling Trainer"));
    // The screen itself takes keyboard focus, because the calling keys arrive in its own
    // keyPressEvent. For the same reason the scroll area and the empty page's button are given no
    // focus, or they could take Space and the letters.
    setFocusPolicy(Qt::StrongFocus);

    // On a screen smaller than what the screen needs (a laptop at 200 %)
    // it scrolls inside; the keys stay the screen's, never the scrolling's.
    QWidget& body = FrameOnScreen::scrollingBody(*this);
    body.setMinimumSize(720, 560);
    if (auto* scroll = findChild<QAbstractScrollArea*>(QStringLiteral("windowScroll")))
        scroll->setFocusPolicy(Qt::NoFocus);
    auto* column = new QVBoxLayout(&body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Widgets are created with this as parent, but adding them to the column moves them under the
    // scrolling body.
    m_toolbar = new CallingToolbar(this);
    column->addWidget(m_toolbar);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    m_summary = new PlainLabel(this);
    m_summary->setObjectName(QStringLiteral("scorecard"));
    m_summary->setContentsMargins(12, 0, 12, 8);
    m_summary->setVisible(false);
    column->addWidget(m_summary);

    m_body = new QStackedWidget(this);
    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    auto* megaphone = new PlainLabel(empty);
    megaphone->setPixmap(SymbolIcon::pixmap(QStringLiteral("megaphone"), 40, Palette::secondary()));
    megaphone->setAlignment(Qt::AlignCenter);
    auto* emptyText = new PlainLabel(QStringLiteral("Open a recording with cues to call the show"), empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    auto* emptyOpen = new QPushButton(SymbolIcon::icon(QStringLiteral("folder"), Palette::primary()),
                                      QStringLiteral("Open recording\u2026"), empty);
    emptyOpen->setObjectName(QStringLiteral("emptyOpenRecording"));
    emptyOpen->setFocusPolicy(Qt::NoFocus);
    emptyColumn->addWidget(megaphone);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addWidget(emptyOpen, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    auto* running = new QWidget(m_body);
    auto* runningColumn = new QVBoxLayout(running);
    runningColumn->setContentsMargins(0, 0, 0, 0);
    runningColumn->setSpacing(0);
    m_videoArea = new CallingVideoArea(running);
    runningColumn->addWidget(m_videoArea, 1);
    auto* laneDivider = new QFrame(running);
    laneDivider->setFrameShape(QFrame::HLine);
    runningColumn->addWidget(laneDivider);
    m_lanesHost = new QWidget(running);
    m_lanesHost->setFixedHeight(220);
    m_lanesLayout = new QHBoxLayout(m_lanesHost);
    m_lanesLayout->setContentsMargins(12, 12, 12, 12);
    m_lanesLayout->setSpacing(10);
    runningColumn->addWidget(m_lanesHost);
    // The order of adding fixes the page indexes: 0 is the empty page, 1 the running page.
    // rebuildLanes and refresh use these numbers directly.
    m_body->addWidget(empty);
    m_body->addWidget(running);
    column->addWidget(m_body, 1);

    connect(m_toolbar, &CallingToolbar::playPauseClicked, this, &CallingView::togglePlayback);
    connect(m_toolbar, &CallingToolbar::restartClicked, this, &CallingView::restartRun);
    connect(m_toolbar, &CallingToolbar::openClicked, this, &CallingView::openRecording);
    connect(emptyOpen, &QPushButton::clicked, this, &CallingView::openRecording);
    connect(m_toolbar, &CallingToolbar::settingsClicked, this, &CallingView::openDrillSettings);
    connect(m_toolbar, &CallingToolbar::finishClicked, this, &CallingView::finishAndScore);
    connect(m_toolbar, &CallingToolbar::voiceToggled, this, &CallingView::setVoiceMode);
    connect(m_toolbar, &CallingToolbar::voiceSetupClicked, this, &CallingView::openVoiceSetup);
    connect(m_toolbar, &CallingToolbar::historyClicked, this, &CallingView::openHistory);
    // The stored values go straight into the members, not through the setters, so nothing is
    // written back while loading. Without a settings store the members keep their initial values;
    // with one, a missing key falls back to the default given here.
    if (UserDefaults* defaults = m_services.defaults) {
        m_hideVideo = defaults->boolValue(DrillSettings::kHideVideoKey).value_or(false);
        m_hideHints = defaults->boolValue(DrillSettings::kHideHintsKey).value_or(false);
        m_passPercent = defaults->doubleValue(DrillSettings::kPassPercentKey).value_or(DrillSettings::kDefaultPassPercent);
        m_showTimecode = defaults->boolValue(DrillSettings::kShowTimecodeKey).value_or(true);
        m_skipIntervals = defaults->boolValue(DrillSettings::kSkipIntervalsKey).value_or(true);
    }
    connect(m_session.get(), &CallSessionController::cuesChanged, this, &CallingView::rebuildLanes);
    connect(m_session.get(), &CallSessionController::scorecardChanged, this, &CallingView::refresh);
    connect(m_session.get(), &CallSessionController::pressesChanged, this, &CallingView::flashPress);
    connect(m_player.get(), &TrainerPlayer::currentTimeChanged, this, &CallingView::onPlayhead);
    connect(m_player.get(), &TrainerPlayer::isPlayingChanged, this, &CallingView::followPlaying);
    // The cached attempts belong to one recording name, so a new URL makes them stale. The reset
    // has to come before refresh, which reads them again for the best score and the history count.
    connect(m_player.get(), &TrainerPlayer::loadedURLChanged, this, [this] {
        m_attemptsCache.reset();
        refresh();
    });
    if (m_services.projectManager)
        connect(m_services.projectManager, &ProjectManager::callAttemptsChanged, this, [this] {
            m_attemptsCache.reset();
            refresh();
        });

    // ---- Gap skipping: the trainer player's playhead and exact seeks.
    QPointer<TrainerPlayer> player(m_player.get());
    // The callbacks hold a guarded pointer, so one that runs after the player is gone reports time
    // 0 and not playing, and its seek does nothing.
    m_gaps->setPlayer([player] { return player ? player->currentTime() : 0.0; },
                      [player] { return player && player->isPlaying(); },
                      [player](double to) {
                          if (player)
                              player->seek(to);
                      });
    connect(m_gaps.get(), &TrainerGapSkips::changed, this, &CallingView::refresh);
    connect(m_videoArea, &CallingVideoArea::stayHereClicked, m_gaps.get(), &TrainerGapSkips::stayHere);
    connect(m_videoArea, &CallingVideoArea::skipAheadClicked, this, [this] {
        // The offer can have gone between drawing the button and the click, so it is looked up
        // again here.
        if (m_gaps->offeredSkip())
            m_gaps->skipAhead(m_gaps->offeredSkip()->to);
    });

    // ---- Voice: heard calls go to the listening strip, never to the run.
    if (m_services.speech) {
        // m_voice stays null without a speech service. The rest of the class takes that null as
        // "voice is not available".
        m_voice = std::make_unique<VoiceCallRecognizer>(m_services.speech, m_services.audioSystem);
        m_voice->setPlaybackTimeProvider([player] { return player ? player->currentTime() : 0.0; });
        connect(m_voice.get(), &VoiceCallRecognizer::callHeard, this,
                [this](CallType type, bool isStandby, std::optional<double> number, double) {
                    showSpokenCall(type, isStandby, number);
                });
        connect(m_voice.get(), &VoiceCallRecognizer::changed, this, &CallingView::followListening);
    }

    // A tick every 40 ms is at most 25 pictures a second. The timer runs for the life of the
    // screen; showFrame decides whether a tick has work to do.
    auto* frames = new QTimer(this);
    frames->setInterval(40);
    connect(frames, &QTimer::timeout, this, &CallingView::showFrame);
    frames->start();

    if (m_services.player)
        connect(m_services.player, &PlayerManager::loadedURLChanged, this, &CallingView::followMainPlayer);
    if (m_services.cueManager)
        connect(m_services.cueManager, &CueManager::cueLoadRevisionChanged, this, &CallingView::applyRunRange);
    // This first load can reach applyRunRange at once, so it has to come after the widgets and
    // connections above. The explicit rebuildLanes then sets the page and the toolbar even if the
    // session announced nothing, and applyDifficulty passes the stored hide settings to the
    // session.
    followMainPlayer();
    rebuildLanes();
    applyDifficulty();
}

CallingView::~CallingView()
{
    // Cancels the token whose children were given to certification tasks, and moves the generation
    // on so that a cue read still in flight no longer matches.
    m_cancel.cancel();
    ++m_cueLoadGeneration;
    leaveScreen();
    // The members are destroyed after this body has run. Without the disconnect, a signal sent
    // while the recogniser goes down could call into a half-destroyed view.
    if (m_voice)
        disconnect(m_voice.get(), nullptr, this, nullptr);
}

void CallingView::closeEvent(QCloseEvent* event)
{
    leaveScreen();
    QWidget::closeEvent(event);
}

// Shared by closing and destruction, and often reached by both in turn; m_left lets the work
// happen once. It stops listening, gives back the audio tap, pauses and leaves full screen.
void CallingView::leaveScreen()
{
    if (m_left)
        return;
    m_left = true;
    if (m_voice) {
        // Calls heard while stopping must not be shown any more. The changed signal stays
        // connected, so followListening may already take the tap off during stop(); m_tapInstalled
        // keeps the block below from doing it twice.
        disconnect(m_voice.get(), &VoiceCallRecognizer::callHeard, this, nullptr);
        m_voice->stop();
    }
    if (m_tapInstalled && m_services.setAudioTap) {
        m_services.setAudioTap({});
        m_tapInstalled = false;
    }
    m_player->pause();
    TrainerFullScreen::exit();
}

void CallingView::setVoiceMode(bool on)
{
    // Without a recogniser the request becomes "off". The refresh in the unchanged case matters
    // then: it puts the toolbar's toggle back to the real state.
    if (on && !m_voice)
        on = false;
    if (m_voiceMode == on) {
        refresh();
        return;
    }
    m_voiceMode = on;
    m_lastSpokenCall.clear();
    applyDifficulty();
    // Takes effect during playback too: followPlaying starts the recogniser if the take is running
    // and stops it when voice mode goes off.
    followPlaying();
}

// Passes the two hide settings on to the session and rescores, so calls already made are counted
// with the new multiplier as well. The config is read, changed and set back whole to keep its
// other fields.
void CallingView::applyDifficulty()
{
    m_session->setVideoHidden(m_hideVideo);
    CallScoringConfig config = m_session->config();
    config.difficultyMultiplier = DrillSettings::difficultyMultiplier(m_hideVideo, m_hideHints);
    m_session->setConfig(config);
    m_session->recomputeScorecard();
}

// Without a settings store the choice still holds for as long as this screen lives.
void CallingView::storeSetting(const QString& key, const QVariant& value)
{
    if (m_services.defaults)
        m_services.defaults->set(key, value);
}

void CallingView::setHideVideo(bool on)
{
    // An unchanged value returns early, which avoids a needless write and a rescoring of the run.
    if (m_hideVideo == on)
        return;
    m_hideVideo = on;
    storeSetting(DrillSettings::kHideVideoKey, on);
    applyDifficulty();
}

void CallingView::setHideHints(bool on)
{
    if (m_hideHints == on)
        return;
    m_hideHints = on;
    storeSetting(DrillSettings::kHideHintsKey, on);
    applyDifficulty();
}

void CallingView::setPassPercent(double percent)
{
    // A mark that is not finite is refused, since no accuracy could be compared with it sensibly.
    // No refresh follows: the toolbar, lanes and video area do not show the mark, and
    // openScorecard reads it when it opens.
    if (!std::isfinite(percent) || percent == m_passPercent)
        return;
    m_passPercent = percent;
    storeSetting(DrillSettings::kPassPercentKey, percent);
}

void CallingView::setShowTimecode(bool on)
{
    if (m_showTimecode == on)
        return;
    m_showTimecode = on;
    storeSetting(DrillSettings::kShowTimecodeKey, on);
    refresh();
}

void CallingView::setSkipIntervals(bool on)
{
    if (m_skipIntervals == on)
        return;
    m_skipIntervals = on;
    // No refresh is needed, as onPlayhead passes the flag to the gap logic at the next change of
    // the playhead.
    storeSetting(DrillSettings::kSkipIntervalsKey, on);
}

// Just remembers the choice. The run is rebuilt by applyRunRange when the settings sheet finishes,
// so typing "42" does not reload the run at "4" on the way.
void CallingView::setRunRange(bool wholeShow, const QString& fromText, const QString& toText)
{
    m_runWholeShow = wholeShow;
    m_fromCueText = fromText;
    m_toCueText = toText;
}

// Builds the sheet anew from the current members each time and returns without waiting for it.
// Difficulty, timecode, gap, output and pass mark choices apply as they are changed; the cue range
// waits until the sheet closes. The sheet deletes itself on closing, so callers must not keep the
// pointer.
QWidget* CallingView::openDrillSettings()
{
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("drillSettingsSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(QStringLiteral("Drill Settings"));
    sheet->setFixedWidth(420);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    auto secondary = [sheet](const QString& text) {
        auto* label = new PlainLabel(text, sheet);
        label->setWordWrap(true);
        label->setFont(Typography::font(Typography::TextStyle::Caption));
        label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
        return label;
    };
    auto headline = [sheet](const QString& text) {
        auto* label = new PlainLabel(text, sheet);
        label->setFont(Typography::font(Typography::TextStyle::Headline));
        return label;
    };
    auto divider = [sheet] {
        auto* line = new QFrame(sheet);
        line->setFrameShape(QFrame::HLine);
        return line;
    };
    auto* title = new PlainLabel(QStringLiteral("Drill Settings"), sheet);
    title->setFont(Typography::font(Typography::TextStyle::Title2, Typography::Weight::Bold));
    column->addWidget(title);
    column->addWidget(headline(QStringLiteral("Difficulty")));
    auto* hideVideo = new QCheckBox(QStringLiteral("Hide video (call by ear)"), sheet);
    hideVideo->setObjectName(QStringLiteral("hideVideo"));
    // Initial states are set before the signals are connected, here and for the controls below, so
    // filling in the sheet does not count as a change by the user.
    hideVideo->setChecked(m_hideVideo);
    auto* hideHints = new QCheckBox(QStringLiteral("Hide upcoming-cue hints"), sheet);
    hideHints->setObjectName(QStringLiteral("hideHints"));
    hideHints->setChecked(m_hideHints);
    column->addWidget(hideVideo);
    column->addWidget(hideHints);
    column->addWidget(divider());
    // The timecode switch is offered only when the loaded take has timecode segments.
    if (!m_tcSegments.isEmpty()) {
        auto* showTimecode = new QCheckBox(QStringLiteral("Show timecode"), sheet);
        showTimecode->setObjectName(QStringLiteral("showTimecode"));
        showTimecode->setChecked(m_showTimecode);
        connect(showTimecode, &QCheckBox::toggled, this, &CallingView::setShowTimecode);
        column->addWidget(showTimecode);
        column->addWidget(secondary(QStringLiteral(
            "Runs the take's recorded timecode as a clock, and shows each pending cue's timecode. The clock stays up "
            "when the video is hidden; the per-cue times follow the hints toggle.")));
    }
    auto* skipGaps = new QCheckBox(QStringLiteral("Skip gaps with no cues"), sheet);
    skipGaps->setObjectName(QStringLiteral("skipIntervals"));
    skipGaps->setChecked(m_skipIntervals);
    connect(skipGaps, &QCheckBox::toggled, this, &CallingView::setSkipIntervals);
    column->addWidget(skipGaps);
    column->addWidget(secondary(QStringLiteral(
        "Jumps the interval automatically when the show sets one in Project Settings, landing 12 seconds before the "
        "next cue so there is still time to stand by. Other long gaps are offered, never taken. From the cue list "
        "alone, a quiet ten-minute scene looks the same as an interval.")));
    column->addWidget(headline(QStringLiteral("Run")));
    auto* whole = new QRadioButton(QStringLiteral("Whole show"), sheet);
    whole->setObjectName(QStringLiteral("wholeShow"));
    auto* range = new QRadioButton(QStringLiteral("Cue range"), sheet);
    range->setObjectName(QStringLiteral("cueRange"));
    (m_runWholeShow ? whole : range)->setChecked(true);
    auto* runRow = new QHBoxLayout;
    runRow->addWidget(whole);
    runRow->addWidget(range);
    runRow->addStretch(1);
    column->addLayout(runRow);
    auto* rangeRow = new QWidget(sheet);
    auto* rangeColumn = new QVBoxLayout(rangeRow);
    rangeColumn->setContentsMargins(0, 0, 0, 0);
    auto* rangeLayout = new QHBoxLayout;
    rangeLayout->setSpacing(8);
    auto* from = new QLineEdit(m_fromCueText, rangeRow);
    from->setObjectName(QStringLiteral("fromCue"));
    from->setPlaceholderText(QStringLiteral("5"));
    from->setFixedWidth(60);
    auto* to = new QLineEdit(m_toCueText, rangeRow);
    to->setObjectName(QStringLiteral("toCue"));
    to->setPlaceholderText(QStringLiteral("42"));
    to->setFixedWidth(60);
    rangeLayout->addWidget(new PlainLabel(QStringLiteral("From LX"), rangeRow));
    rangeLayout->addWidget(from);
    rangeLayout->addWidget(new PlainLabel(QStringLiteral("to"), rangeRow));
    rangeLayout->addWidget(to);
    rangeLayout->addStretch(1);
    rangeColumn->addLayout(rangeLayout);
    rangeColumn->addWidget(secondary(QStringLiteral("Plays + scores only that section. Restart jumps to the start of the range.")));
    rangeRow->setVisible(!m_runWholeShow);
    column->addWidget(rangeRow);
    column->addWidget(divider());
    column->addWidget(headline(QStringLiteral("Audio output")));
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(new PlainLabel(QStringLiteral("Monitor pgm on"), sheet));
    auto* output = new QComboBox(sheet);
    output->setObjectName(QStringLiteral("monitorOutput"));
    // The first entry carries an empty identifier, which stands for "no device chosen". The lookup
    // below searches for the same empty string when the player has none set.
    output->addItem(QStringLiteral("Project default"), QString());
    if (m_services.outputDevices) {
        for (const auto& [uid, name] : m_services.outputDevices())
            output->addItem(name, uid);
    }
    const int chosen = output->findData(m_player->audioDeviceUID().value_or(QString()));
    // A chosen device that is no longer connected is not found (-1), and the first entry is shown
    // instead. The signal is connected further down, so this does not overwrite the player's own
    // choice.
    output->setCurrentIndex(chosen < 0 ? 0 : chosen);
    output->setEnabled(m_player->hasSound());
    outputRow->addWidget(output, 1);
    column->addLayout(outputRow);
    column->addWidget(secondary(
        QStringLiteral("Sends program audio (track 1) to both channels of the chosen device, e.g. headphones while calling.")));
    connect(output, &QComboBox::currentIndexChanged, this, [this, output](int index) {
        const QString uid = index < 0 ? QString() : output->itemData(index).toString();
        // The empty identifier is turned back into "none". Setting the device and applying it are
        // two steps, and the second must follow the first.
        m_player->setAudioDeviceUID(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
        m_player->applyAudioDevice();
    });
    column->addWidget(divider());
    auto* passRow = new QHBoxLayout;
    passRow->addWidget(headline(QStringLiteral("Pass mark")));
    passRow->addStretch(1);
    // Written with the user's locale because the handler below reads it with the same one; a
    // decimal comma therefore survives the round trip.
    auto* pass = new QLineEdit(QLocale().toString(m_passPercent), sheet);
    pass->setObjectName(QStringLiteral("passPercent"));
    pass->setPlaceholderText(QStringLiteral("80"));
    pass->setFixedWidth(50);
    passRow->addWidget(pass);
    passRow->addWidget(new PlainLabel(QStringLiteral("% accuracy"), sheet));
    column->addLayout(passRow);
    auto* done = new QPushButton(QStringLiteral("Done"), sheet);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(done);
    column->addLayout(bottom);

    connect(hideVideo, &QCheckBox::toggled, this, &CallingView::setHideVideo);
    connect(hideHints, &QCheckBox::toggled, this, &CallingView::setHideHints);
    connect(range, &QRadioButton::toggled, rangeRow, &QWidget::setVisible);
    // Reads all three controls at once, so any one change stores a matching set. Watching the
    // "Whole show" button is enough for both radio buttons: they share a parent and exclude each
    // other, so choosing the range switches it off.
    auto store = [this, whole, from, to] { setRunRange(whole->isChecked(), from->text(), to->text()); };
    connect(whole, &QRadioButton::toggled, this, store);
    connect(from, &QLineEdit::textChanged, this, store);
    connect(to, &QLineEdit::textChanged, this, store);
    // A text that does not read as a number keeps the stored mark.
    connect(pass, &QLineEdit::textChanged, this, [this](const QString& text) {
        bool ok = false;
        const double value = QLocale().toDouble(text, &ok);
        if (ok)
            setPassPercent(value);
    });
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    // However it goes away, the run is rebuilt for the chosen range.
    connect(sheet, &QDialog::finished, this, &CallingView::applyRunRange);
    sheet->open();
    return sheet;
}

// Brings full screen and the recogniser into line with the player. It is also called directly when
// voice mode changes or the voice setup closes, so it works from the present state and not from a
// change. Pausing does not leave full screen.
void CallingView::followPlaying()
{
    const bool playing = m_player->isPlaying();
    if (playing)
        TrainerFullScreen::enter();
    if (m_voice) {
        if (m_voiceMode && playing) {
            // The hints come from the session's cues, so a run limited to a range offers just the
            // numbers in that range.
            QList<double> numbers;
            for (const RecordedCue& cue : m_session->cues())
                numbers.append(cue.cueNumber);
            m_voice->start(contextualWords(numbers));
        } else if (m_voice->listening() || m_voice->starting() || m_voice->waitingForPermission()) {
            // A start still under way or waiting for permission is stopped as well; otherwise
            // listening could begin after the take was paused.
            m_voice->stop();
        }
    }
    refresh();
}

void CallingView::followListening()
{
    // Without a voice input of its own the recogniser hears the recording
    // input: the capture thread hands it each buffer while it listens.
    const bool wantTap = m_voice && m_voice->listening() && !m_voice->inputDeviceID;
    // The tap is touched only when the wanted state differs from the installed one, since the
    // recogniser's changed signal can arrive for other reasons. The flag is updated inside the
    // block, so without a tap service it stays false.
    if (wantTap != m_tapInstalled && m_services.setAudioTap) {
        if (wantTap) {
            m_services.setAudioTap(m_voice->audioFeeder());
        } else {
            m_services.setAudioTap({});
        }
        m_tapInstalled = wantTap;
    }
    refresh();
}

// Makes the strip's text from the type's label, the number if one was heard, and the kind of call:
// number 12.5 that is not a standby reads as the label followed by "12.5 go". It adds no press to
// the session, so the score is untouched.
void CallingView::showSpokenCall(CallType type, bool isStandby, std::optional<double> cueNumber)
{
    QString call = label(type);
    if (cueNumber)
        call += QLatin1Char(' ') + cueNumberWord(*cueNumber);
    call += isStandby ? QStringLiteral(" standby") : QStringLiteral(" go");
    m_lastSpokenCall = call;
    refresh();
}

// ---- Sheets presented by the sheets' own code --------------------------------
QDialog* CallingView::openVoiceSetup()
{
    // Returns null when there is no recogniser or no settings store; callers must allow for that.
    if (!m_voice || !m_services.defaults)
        return nullptr;
    m_showVoiceSetup = true;
    emit voiceSetupRequested();
    VoiceSetupSheet::Inputs inputs;
    inputs.voice = m_voice.get();
    inputs.inputDevices = m_services.inputDevices ? m_services.inputDevices() : QList<VoiceSetupSheet::InputDevice>{};
    // The sheet reads and writes the chosen input through these callbacks, so the choice lives in
    // this view and outlasts the sheet.
    inputs.inputDeviceID = [this] { return m_voiceInputID; };
    inputs.setInputDeviceID = [this](const QString& uid) { m_voiceInputID = uid; };
    QList<double> numbers;
    for (const RecordedCue& cue : m_session->cues())
        numbers.append(cue.cueNumber);
    inputs.contextual = contextualWords(numbers);
    inputs.wasListening = m_voiceMode;
    inputs.defaults = m_services.defaults;
    auto* sheet = new VoiceSetupSheet(std::move(inputs), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Closing stops the test listening; voice mode picks up again while playing.
    connect(sheet, &QDialog::finished, this, &CallingView::voiceSetupDismissed);
    sheet->open();
    return sheet;
}

void CallingView::voiceSetupDismissed()
{
    m_showVoiceSetup = false;
    if (!m_voice)
        return;
    m_voice->stop();
    QPointer<CallingView> self(this);
    // The restart waits for the next turn of the event loop, after the closing has been handled.
    // Voice mode and playback are tested then, not now, because either may have changed in
    // between.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_voiceMode && self->m_player->isPlaying())
            self->followPlaying();
    });
}

QDialog* CallingView::openHistory()
{
    m_showHistory = true;
    emit historyRequested();
    // The sheet receives the ranked list as it stands now, for the recording loaded in the
    // trainer's own player.
    auto* sheet = new CallHistorySheet(attemptsForRecording(), recordingID(m_player->loadedURL()), {}, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, &CallingView::historyDismissed);
    sheet->open();
    return sheet;
}

void CallingView::historyDismissed()
{
    m_showHistory = false;
}
// ---- End of sheets -------------------------------------------------------------

void CallingView::followMainPlayer()
{
    loadTake(m_services.player ? m_services.player->loadedURL() : std::nullopt);
}

// Follows the main player's take: the movie is loaded at once, its cues are read in the
// background. With no URL or no cue reader the cues are emptied and the run rebuilt, which leads
// to the empty page.
void CallingView::loadTake(const std::optional<QUrl>& url)
{
    m_player->load(url);
    // Taken before the early return, so clearing the take also outdates a read still under way.
    const int generation = ++m_cueLoadGeneration;
    if (!url || !m_services.loadCues) {
        m_trainerCues.clear();
        applyRunRange();
        return;
    }
    auto* watcher = new QFutureWatcher<QList<CueEvent>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // If take A started as generation 4 and take B as 5, A's late answer finds 4 against 5 and
        // is dropped. Without this test A's cues could replace B's.
        if (generation != m_cueLoadGeneration)
            return;
        m_trainerCues = watcher->result();
        applyRunRange();
    });
    // On the take's folder's queue: a folder that does not answer holds only
    // its own takes' reads.
    const QString take = url->toLocalFile();
    // The worker gets its own copies of the reader and the path and does not touch the view, which
    // may be gone before the read ends.
    watcher->setFuture(FolderQueues::future(FolderQueues::folderOf(take),
                                            [loadCues = m_services.loadCues, take] { return loadCues(take); }));
}

// Works out the frame rate and drop-frame flag for the running clock. Without a sidecar it assumes
// 25 frames, non-drop.
std::pair<double, bool> CallingView::timecodeRate(const std::optional<SidecarData>& sidecar)
{
    if (!sidecar)
        return {25.0, false};
    bool drop = sidecar->dropFrame;
    // The flag alone is not relied on: a semicolon in a segment's start or end timecode is the
    // usual mark of drop-frame and sets it too.
    if (!drop && sidecar->timecodeSegments) {
        for (const TimecodeSegment& segment : *sidecar->timecodeSegments)
            drop = drop || segment.startLTC.contains(QLatin1Char(';')) || segment.endLTC.contains(QLatin1Char(';'));
    }
    // Drop-frame counting belongs to the 30-frame family, so a rate of 24 or 25 together with it
    // cannot be the timecode's own. A rate of 25 with "01:00:00;00" gives 29.97 and true; 30 with
    // drop-frame stays 30.
    const double fps = (sidecar->frameRate < 27 && drop) ? 29.97 : sidecar->frameRate;
    return {fps, drop};
}

void CallingView::openRecording()
{
    FilePanels::OpenOptions options;
    options.title = QStringLiteral("Open a recording");
    options.allowedExtensions = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    QPointer<CallingView> self(this);
    // The panel answers later, perhaps after this screen has gone, hence the guarded pointer. A
    // cancelled or empty choice leaves the present take as it is.
    FilePanels::shared().beginOpenPanel(options, window(), [self](const FilePanels::OpenResult& result) {
        if (self && result && !result->isEmpty())
            self->loadRecording(result->first());
    });
}

// Opens a chosen file in the trainer without changing the main player. Beyond what loadTake does,
// it reads the sidecar too, sets up the timecode and gap spans, and moves to the start of the run.
void CallingView::loadRecording(const QString& moviePath)
{
    const QUrl url = QUrl::fromLocalFile(moviePath);
    m_player->load(url);
    const int generation = ++m_cueLoadGeneration;
    // One result carries both reads, so cues and sidecar are accepted or dropped together and
    // cannot come from different takes.
    struct Read {
        QList<CueEvent> cues;
        std::optional<SidecarData> sidecar;
    };
    auto* watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_cueLoadGeneration)
            return;
        const Read read = watcher->result();
        // The order below matters: the gap spans are computed from the new cues, and the session
        // must have been loaded by applyRunRange before rangeStart() means this take.
        m_trainerCues = read.cues;
        m_tcSegments = read.sidecar && read.sidecar->timecodeSegments ? *read.sidecar->timecodeSegments
                                                                       : QList<TimecodeSegment>{};
        std::tie(m_tcFPS, m_tcDropFrame) = timecodeRate(read.sidecar);
        // Drops the clock text of the previous take; until the next change of the playhead,
        // refresh shows dashes in its place.
        m_runningTC.reset();
        m_gaps->setSkipSpans(TrainerGapSkips::computeSkipSpans(read.sidecar, m_trainerCues));
        applyRunRange();
        m_player->seek(std::max(0.0, m_session->rangeStart()));
    });
    const auto loadCues = m_services.loadCues;
    const auto loadSidecar = m_services.loadSidecar;
    watcher->setFuture(FolderQueues::future(FolderQueues::folderOf(moviePath), [moviePath, loadCues, loadSidecar] {
        Read read;
        if (loadCues)
            read.cues = loadCues(moviePath);
        if (loadSidecar)
            read.sidecar = loadSidecar(moviePath);
        return read;
    }));
}

// Rebuilds the run from the loaded cues and the stored range texts; without a range the session
// gets the whole show. Any path that changes cues or range has to end here for the session to
// notice.
void CallingView::applyRunRange()
{
    std::optional<CallSessionController::Range> range;
    if (!m_runWholeShow)
        range = DrillSettings::cueRange(m_trainerCues, m_fromCueText, m_toCueText);
    m_session->load(m_trainerCues, range);
    // Clearing the flag lets onPlayhead finish and score the new run by itself; left set, the run
    // would have to be ended by hand.
    m_scorecardShown = false;
    m_summary->setVisible(false);
}

void CallingView::restartRun()
{
    // The range is loaded first, because the seek below asks the session for its start. The lower
    // limit of 0 covers a range start before the beginning of the movie.
    applyRunRange();
    m_player->seek(std::max(0.0, m_session->rangeStart()));
    m_session->restart();
}

// Calls by key need a playing take and at least one cue in the run. refresh passes the same answer
// to the lane cards.
bool CallingView::isCallingLive() const
{
    return m_player->isPlaying() && !m_session->cues().isEmpty();
}

void CallingView::togglePlayback()
{
    m_player->togglePlayback();
}

// The lane number indexes presentTypes(), the same order in which rebuildLanes makes the cards.
// False means there is no such lane. The standby is appended with the current playhead time, and
// the score is recomputed here explicitly.
bool CallingView::pressStandby(int lane)
{
    const QList<CallType> types = m_session->presentTypes();
    if (lane < 0 || lane >= types.size())
        return false;
    m_session->appendPress(CallerPress{types[lane], m_player->currentTime(), true, std::nullopt});
    m_session->recomputeScorecard();
    return true;
}

bool CallingView::pressGo(int lane)
{
    const QList<CallType> types = m_session->presentTypes();
    if (lane < 0 || lane >= types.size())
        return false;
    // The session decides whether a go counts. When it refuses, the lane's card shows the
    // rejection and the caller gets false.
    if (m_session->press(types[lane], std::nullopt, m_player->currentTime()))
        return true;
    // There can be more types than cards, as the cards are limited to the number of go keys, so
    // the index is checked against the cards separately.
    if (lane < m_lanes.size())
        m_lanes[lane]->reject();
    return false;
}

// Space works whether or not a run is live. Escape is taken only in full screen; otherwise it goes
// on to the base class like any other unused key.
void CallingView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        togglePlayback();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && TrainerFullScreen::isOn()) {
        TrainerFullScreen::exit();
        event->accept();
        return;
    }
    const QString text = event->text();
    if (text.size() == 1) {
        // The typed character is compared, not the key's position, so a capital "A" does not
        // match. For "k" the standby search gives -1 and the go search 1, which makes it a go on
        // lane 1.
        const qsizetype standbyLane = kStandbyKeys.indexOf(text[0]);
        const qsizetype goLane = kGoKeys.indexOf(text[0]);
        const qsizetype lane = standbyLane >= 0 ? standbyLane : goLane;
        const QList<CallType> types = m_session->presentTypes();
        // A lane with no cue left to call does not take its key; the event goes to the base class.
        if (lane >= 0 && isCallingLive() && lane < types.size() && m_session->nextCue(types[lane])) {
            if (standbyLane >= 0)
                pressStandby(int(lane));
            else
                pressGo(int(lane));
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void CallingView::updateRunningTC(double t)
{
    // Without segments there is no clock to run, so any text left from before is removed.
    if (m_tcSegments.isEmpty()) {
        m_runningTC.reset();
        return;
    }
    const std::optional<QString> text = timecodeTextAtVideoTime(m_tcSegments, m_tcDropFrame, t, m_tcFPS);
    if (text != m_runningTC)
        m_runningTC = text;
}

// The heartbeat of a run, called on each change of the player's time. The clock text is renewed
// before refresh draws it, and the session is told the time before it is asked whether the run is
// over.
void CallingView::onPlayhead()
{
    const double t = m_player->currentTime();
    updateRunningTC(t);
    m_gaps->checkSkip(t, m_skipIntervals);
    m_session->updatePlayhead(t);
    // m_scorecardShown keeps the automatic finish from scoring and saving the same run again while
    // the playhead still moves past the end.
    if (!m_scorecardShown && m_session->shouldFinish())
        finishAndScore();
    refresh();
}

// Reached from the Finish button and from the end of a run. The run is marked finished and
// rescored before saveAttempt, which copies the scorecard as it stands then.
void CallingView::finishAndScore()
{
    m_player->pause();
    m_session->setFinished(true);
    m_session->recomputeScorecard();
    saveAttempt();
    TrainerFullScreen::exit();
    m_scorecardShown = true;
    openScorecard();
    const CallScorecard& card = m_session->scorecard();
    // The accuracy is rounded to a whole number for this line: 87.6 is shown as 88%.
    m_summary->setText(QStringLiteral("Run scored: %1 points, grade %2, %3% good calls, %4 missed, %5 wrong")
                           .arg(card.totalScore)
                           .arg(card.grade)
                           .arg(QString::number(card.accuracyPct, 'f', 0))
                           .arg(card.misses)
                           .arg(card.wrongCalls));
    m_summary->setVisible(true);
    refresh();
}

void CallingView::saveAttempt()
{
    // A run without cues has nothing to score and leaves no entry in the history.
    if (m_session->cues().isEmpty())
        return;
    CallAttempt attempt;
    attempt.id = QUuid::createUuid();
    attempt.recordingID = recordingID(m_player->loadedURL());
    // Stored in UTC, so attempts made in different time zones keep their order.
    attempt.date = QDateTime::currentDateTimeUtc();
    const auto account = m_services.account ? m_services.account() : std::pair<std::optional<QString>, std::optional<QString>>{};
    attempt.caller = callerName(account.first, account.second);
    if (m_hideVideo)
        attempt.modifiers.append(QStringLiteral("audio-only"));
    if (m_hideHints)
        attempt.modifiers.append(QStringLiteral("hints-off"));
    attempt.scorecard = m_session->scorecard();
    // The project holds the attempts as one list, so the new one is appended to a copy and the
    // whole list set back. With no project open the attempt is not stored, but it is still
    // certified and announced below.
    if (ProjectManager* project = m_services.projectManager) {
        QList<QJsonObject> attempts = project->callAttempts();
        attempts.append(attempt.toJson());
        project->setCallAttempts(attempts);
        project->setIsDirty(true);
    }
    m_attemptsCache.reset();
    certifyRun(attempt);
    emit attemptSaved(attempt);
}

// Ranks the project's attempts for the current recording and keeps the result, because refresh
// asks for it twice on each change of the playhead. The cache must be reset whenever the recording
// or the stored attempts change.
QList<CallAttempt> CallingView::attemptsForRecording() const
{
    if (!m_attemptsCache) {
        m_attemptsCache = m_services.projectManager
            ? CallHistorySheet::ranking(m_services.projectManager->callAttempts(), recordingID(m_player->loadedURL()))
            : QList<CallAttempt>{};
    }
    return *m_attemptsCache;
}

int CallingView::bestScore() const
{
    const QList<CallAttempt> attempts = attemptsForRecording();
    // Relies on the ranking putting the best attempt first; with no attempts the best score is 0.
    return attempts.isEmpty() ? 0 : attempts.first().scorecard.totalScore;
}

// Brings the cards into line with the call types in the run. If the types and their order are
// unchanged the cards are kept, so reloading the same cues does not replace the widgets.
void CallingView::rebuildLanes()
{
    const QList<CallType> types = m_session->presentTypes();
    // Comparing the sizes first keeps the loop within m_lanes, as it stops as soon as same is
    // false.
    bool same = types.size() == m_lanes.size();
    for (qsizetype i = 0; same && i < types.size(); ++i)
        same = m_lanes[i]->type() == types[i];
    if (!same) {
        qDeleteAll(m_lanes);
        m_lanes.clear();
        // A card needs a key, so the count ends at the five go keys.
        for (qsizetype i = 0; i < types.size() && i < kGoKeys.size(); ++i) {
            auto* card = new CallLaneCard(types[i], int(i), m_lanesHost);
            // A copy for the lambdas: the lane number must be this card's own, whatever the loop
            // variable does later.
            const int lane = int(i);
            connect(card, &CallLaneCard::standbyPressed, this, [this, lane] { pressStandby(lane); });
            connect(card, &CallLaneCard::goPressed, this, [this, lane] { pressGo(lane); });
            m_lanesLayout->addWidget(card, 1);
            m_lanes.append(card);
        }
    }
    // The page is chosen before refresh, which fills the video area only while the running page is
    // current.
    m_body->setCurrentIndex(types.isEmpty() ? 0 : 1);
    refresh();
}

// Builds the complete state of toolbar, lanes and video area from the session, player, gaps and
// recogniser, with no partial updates. It runs on each change of the playhead, so costly work
// should not be added here.
void CallingView::refresh()
{
    const CallScorecard& card = m_session->scorecard();
    // One condition for toolbar clock, video clock and lane timecodes, so they appear and vanish
    // together, apart from the extra hints test for the lanes.
    const bool timecodeShown = !m_tcSegments.isEmpty() && m_showTimecode;

    CallingToolbar::State bar;
    bar.playing = m_player->isPlaying();
    bar.voiceAvailable = m_voice != nullptr;
    bar.voiceMode = m_voiceMode;
    bar.listening = m_voice && m_voice->listening();
    bar.voiceError = m_voice ? m_voice->error() : QString();
    bar.score = card.totalScore;
    bar.best = bestScore();
    bar.streak = card.bestStreak;
    bar.accuracyPct = card.accuracyPct;
    bar.multiplier = m_session->config().difficultyMultiplier;
    if (timecodeShown)
        bar.timecode = m_runningTC.value_or(QStringLiteral("--:--:--:--"));
    bar.historyCount = int(attemptsForRecording().size());
    bar.canFinish = !m_session->cues().isEmpty();
    m_toolbar->setState(bar);

    const bool live = isCallingLive();
    for (CallLaneCard* lane : m_lanes) {
        CallLaneCard::Content content;
        const auto next = m_session->nextCue(lane->type());
        if (next) {
            // With hints hidden the caller sees three dots: a cue is still to come, but not which
            // one. Its timecode is withheld below for the same reason.
            content.next = m_hideHints ? QStringLiteral("\u2022\u2022\u2022")
                                       : label(lane->type()) + QLatin1Char(' ')
                                             + CallLaneCard::cueNumberShown(next->cueNumber, next->cueNumberText);
            if (timecodeShown && !m_hideHints)
                content.timecode = next->ltcTimecode;
        }
        content.callable = live;
        for (const ScoredCall& call : card.calls) {
            // Results of this lane's type are listed only if a go was given; a scored call without
            // a go time is left out.
            if (call.type == lane->type() && call.goTime)
                content.results.append(call);
        }
        lane->setContent(content);
    }

    if (m_body->currentIndex() == 1) {
        CallingVideoArea::State video;
        video.hideVideo = m_hideVideo;
        if (timecodeShown)
            video.clock = m_runningTC.value_or(QStringLiteral("--:--:--:--"));
        // The time to the first cue depends on playback and on whether any press has been made.
        // The chip and the large countdown both come from this one value, so they cannot disagree.
        const auto toFirst = TrainerGapSkips::secondsToFirstCue(m_player->isPlaying(), !m_session->presses().isEmpty(),
                                                                m_session->firstCueTime(), m_player->currentTime());
        video.firstCueChip = TrainerGapSkips::firstCueChipText(toFirst);
        video.firstCueCountdown = TrainerGapSkips::firstCueCountdownValue(toFirst);
        video.pendingSkip = m_gaps->pendingSkip();
        video.skipCountdown = m_gaps->skipCountdown();
        video.offeredSkip = m_gaps->offeredSkip();
        video.skipNote = m_gaps->visibleNote();
        video.voiceMode = m_voiceMode;
        // Without a recogniser the listening, error and transcript fields keep their empty
        // defaults.
        if (m_voice) {
            video.listening = m_voice->listening();
            video.voiceError = m_voice->error();
            video.transcript = m_voice->transcript();
        }
        video.lastSpokenCall = m_lastSpokenCall;
        m_videoArea->setState(video);
    }
}

// The session's signal does not say which press was added, so the last one in the list is taken
// and the card of its type flashes.
void CallingView::flashPress()
{
    const QList<CallerPress>& presses = m_session->presses();
    if (presses.isEmpty())
        return;
    const CallerPress& last = presses.last();
    for (CallLaneCard* lane : m_lanes) {
        if (lane->type() == last.type)
            lane->flash(last.isStandby);
    }
}

// Converts the current frame to an image on a worker thread and shows it on the main thread.
// Nothing is done while the screen is hidden or the player has no item.
void CallingView::showFrame()
{
    if (m_frameBusy || !isVisible() || !m_player->player().hasItem())
        return;
    const VideoFrame frame = m_player->player().currentFrame();
    if (frame.isNull())
        return;
    // One conversion at a time: ticks that arrive meanwhile are skipped, not queued. If one takes
    // 100 ms, the ticks at 40 and 80 ms do nothing and the one at 120 ms fetches the frame current
    // by then.
    m_frameBusy = true;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // Cleared before the image is tested; otherwise a single failed conversion would stop the
        // picture for good.
        m_frameBusy = false;
        const QImage image = watcher->result();
        if (!image.isNull())
            m_videoArea->video()->setImage(image);
    });
    watcher->setFuture(QtConcurrent::run([frame] { return StillImageEncoder::toImage(frame); }));
}

void CallingView::certifyRun(const CallAttempt& attempt)
{
    // In the background; the attempt is kept whatever the service answers.
    const std::optional<QUrl> take = m_player->loadedURL();
    // What the task needs is copied here on the main thread, so a take loaded while the request
    // runs cannot change what is certified.
    const double duration = m_player->duration();
    const std::optional<QString> token = m_services.accessToken ? m_services.accessToken() : std::nullopt;
    const QString show = m_services.showName ? m_services.showName() : QString();
    const int cueCount = int(m_session->cues().size());
    const TrainerCloud::Route route = m_services.cloudRoute;
    const CallScorecard card = attempt.scorecard;
    const QString caller = attempt.caller;
    spawnOnMain(
        [card, take, caller, show, duration, cueCount, token, route](CancelToken cancel) -> QCoro::Task<void> {
            // An unknown duration of 0 is sent as absent, and an empty token counts as no token.
            QCoro::Task<std::optional<TrainerAttestClient::Result>> attesting = TrainerAttestClient::attest(
                card, take, caller, show, duration > 0 ? std::optional(duration) : std::nullopt, cueCount,
                token && !token->isEmpty() ? token : std::nullopt, cancel, route);
            co_await attesting;
        },
        m_cancel.child());
}

// Fills the sheet from the session's present scorecard, so the run must have been rescored before
// the call, as finishAndScore does. The caller's name follows the same rule as in saveAttempt,
// which keeps sheet and stored attempt in agreement.
QDialog* CallingView::openScorecard()
{
    CallScorecardSheet::Inputs inputs;
    inputs.card = m_session->scorecard();
    inputs.showName = recordingID(m_player->loadedURL());
    const auto account = m_services.account ? m_services.account() : std::pair<std::optional<QString>, std::optional<QString>>{};
    inputs.caller = callerName(account.first, account.second);
    inputs.companyName = m_services.companyName ? m_services.companyName() : QString();
    inputs.logoData = m_services.logoData ? m_services.logoData() : std::nullopt;
    inputs.passPercent = m_passPercent;
    inputs.recordingURL = m_services.player ? m_services.player->loadedURL() : m_player->loadedURL();
    inputs.cueCount = int(m_session->cues().size());
    inputs.route = m_services.cloudRoute;
    auto* sheet = new CallScorecardSheet(std::move(inputs), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

}  // namespace corvallet
