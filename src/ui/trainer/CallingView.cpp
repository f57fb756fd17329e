#include "ui/trainer/CallingView.h"

#include "platform/media/MoviePlayer.h"
#include "platform/media/StillImageEncoder.h"
#include "playback/PlayerManager.h"
#include "project/ProjectManager.h"
#include "foundation/UserDefaults.h"
#include "trainer/CallSessionController.h"
#include "trainer/DrillSettings.h"
#include "trainer/TrainerPlayer.h"
#include "trainer/VoiceCallRecognizer.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/VideoView.h"
#include "ui/trainer/CallLaneCard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

const QString kStandbyKeys = QStringLiteral("asdfg");
const QString kGoKeys = QStringLiteral("jkl;'");

// The take reads of the trainer: a pool of their own, so a busy global pool
// (the playback engine's loaders) never holds the run back.
QThreadPool* trainerReadPool()
{
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(2);
        made->setObjectName(QStringLiteral("trainer-reads"));
        return made;
    }();
    return pool;
}

QString cueNumberWord(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("0") : QStringLiteral("0");
    const double limited = std::clamp(value, -1e9, 1e9);
    if (limited == std::trunc(limited))
        return QString::number(qint64(limited));
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, limited);
    return QString::fromLatin1(buffer, end - buffer);
}

QString gradeText(const ScoredCall& call)
{
    const QString offset = call.deltaMs ? QStringLiteral(" %1%2 ms").arg(*call.deltaMs > 0 ? "+" : "").arg(*call.deltaMs)
                                        : QString();
    switch (call.grade) {
    case CallGrade::onTime: return QStringLiteral("On time") + offset;
    case CallGrade::tight: return QStringLiteral("Tight") + offset;
    case CallGrade::early: return QStringLiteral("Early") + offset;
    case CallGrade::late: return QStringLiteral("Late") + offset;
    case CallGrade::miss: return QStringLiteral("Missed");
    case CallGrade::wrong: return QStringLiteral("Wrong cue") + offset;
    }
    return {};
}

}  // namespace

QString CallingView::recordingID(const std::optional<QUrl>& url)
{
    if (!url)
        return QStringLiteral("\u2014");
    return QFileInfo(url->path()).completeBaseName().isEmpty() ? QFileInfo(url->path()).fileName()
                                                               : QFileInfo(url->path()).completeBaseName();
}

QString CallingView::callerName(const std::optional<QString>& userName, const std::optional<QString>& userEmail)
{
    if (userName && !userName->isEmpty())
        return *userName;
    if (userEmail)
        return *userEmail;
    return QStringLiteral("You");
}

QStringList CallingView::contextualWords(const QList<double>& cueNumbers)
{
    QStringList words{"LX", "media", "Q", "cue", "fly", "automation", "go", "standby", "warn"};
    for (double n : cueNumbers)
        words.append(cueNumberWord(n));
    return words;
}

CallingView::CallingView(Services services, QWidget* parent)
    : QWidget(parent),
      m_services(std::move(services)),
      m_session(std::make_unique<CallSessionController>()),
      m_player(std::make_unique<TrainerPlayer>())
{
    setObjectName(windowID());
    setWindowTitle(QStringLiteral("Show Calling Trainer"));
    setMinimumSize(720, 560);
    setFocusPolicy(Qt::StrongFocus);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 12, 12, 12);
    toolbar->setSpacing(14);
    m_playButton = new QPushButton(QStringLiteral("Play"), this);
    m_playButton->setObjectName(QStringLiteral("playPause"));
    m_restartButton = new QPushButton(QStringLiteral("Restart"), this);
    m_restartButton->setObjectName(QStringLiteral("restart"));
    m_scoreLabel = new PlainLabel(this);
    m_scoreLabel->setObjectName(QStringLiteral("scoreBar"));
    m_finishButton = new QPushButton(QStringLiteral("Finish & Score"), this);
    m_finishButton->setObjectName(QStringLiteral("finishAndScore"));
    m_voiceButton = new QPushButton(QStringLiteral("Voice"), this);
    m_voiceButton->setObjectName(QStringLiteral("voiceMode"));
    m_voiceButton->setCheckable(true);
    m_voiceButton->setToolTip(QStringLiteral("Call cues by voice, such as LX 4 go, while the take plays"));
    m_settingsButton = new QPushButton(QStringLiteral("Drill Settings"), this);
    m_settingsButton->setObjectName(QStringLiteral("drillSettings"));
    m_heard = new PlainLabel(this);
    m_heard->setObjectName(QStringLiteral("voiceHeard"));
    for (QPushButton* button : {m_playButton, m_restartButton, m_finishButton, m_voiceButton, m_settingsButton})
        button->setFocusPolicy(Qt::NoFocus);
    toolbar->addWidget(m_playButton);
    toolbar->addWidget(m_restartButton);
    toolbar->addWidget(m_settingsButton);
    toolbar->addWidget(m_voiceButton);
    toolbar->addWidget(m_heard);
    toolbar->addWidget(m_scoreLabel, 1);
    toolbar->addWidget(m_finishButton);
    column->addLayout(toolbar);

    m_summary = new PlainLabel(this);
    m_summary->setObjectName(QStringLiteral("scorecard"));
    m_summary->setContentsMargins(12, 0, 12, 8);
    m_summary->setVisible(false);
    column->addWidget(m_summary);

    m_body = new QStackedWidget(this);
    auto* empty = new PlainLabel(
        QStringLiteral("No cues to call. Open a recording with recorded cues in the playback screen."), m_body);
    empty->setObjectName(QStringLiteral("emptyState"));
    empty->setAlignment(Qt::AlignCenter);
    auto* running = new QWidget(m_body);
    auto* runningColumn = new QVBoxLayout(running);
    runningColumn->setContentsMargins(0, 0, 0, 0);
    m_video = new VideoView(running);
    m_video->setBackgroundColor(Qt::black);
    runningColumn->addWidget(m_video, 1);
    m_lanesHost = new QWidget(running);
    m_lanesHost->setFixedHeight(220);
    m_lanesLayout = new QHBoxLayout(m_lanesHost);
    m_lanesLayout->setContentsMargins(12, 12, 12, 12);
    m_lanesLayout->setSpacing(10);
    runningColumn->addWidget(m_lanesHost);
    m_body->addWidget(empty);
    m_body->addWidget(running);
    column->addWidget(m_body, 1);

    connect(m_playButton, &QPushButton::clicked, this, &CallingView::togglePlayback);
    connect(m_restartButton, &QPushButton::clicked, this, &CallingView::restartRun);
    connect(m_finishButton, &QPushButton::clicked, this, &CallingView::finishAndScore);
    connect(m_settingsButton, &QPushButton::clicked, this, &CallingView::openDrillSettings);
    if (m_services.defaults) {
        m_hideVideo = m_services.defaults->boolValue(DrillSettings::kHideVideoKey).value_or(false);
        m_hideHints = m_services.defaults->boolValue(DrillSettings::kHideHintsKey).value_or(false);
    }
    connect(m_session.get(), &CallSessionController::cuesChanged, this, &CallingView::rebuildLanes);
    connect(m_session.get(), &CallSessionController::scorecardChanged, this, &CallingView::refresh);
    connect(m_session.get(), &CallSessionController::pressesChanged, this, &CallingView::flashPress);
    connect(m_player.get(), &TrainerPlayer::currentTimeChanged, this, &CallingView::onPlayhead);
    connect(m_player.get(), &TrainerPlayer::isPlayingChanged, this, &CallingView::followPlaying);
    if (m_services.speech) {
        m_voice = std::make_unique<VoiceCallRecognizer>(m_services.speech);
        m_voice->playbackTimeProvider = [player = QPointer<TrainerPlayer>(m_player.get())] {
            return player ? player->currentTime() : 0.0;
        };
        QPointer<CallingView> self(this);
        m_voice->onCall = [self](CallType type, bool isStandby, std::optional<double> number, double time) {
            if (self)
                self->takeSpokenCall(type, isStandby, number, time);
        };
        connect(m_voice.get(), &VoiceCallRecognizer::changed, this, &CallingView::followListening);
    }
    m_voiceButton->setEnabled(m_voice != nullptr);
    connect(m_voiceButton, &QPushButton::toggled, this, &CallingView::setVoiceMode);

    auto* frames = new QTimer(this);
    frames->setInterval(40);
    connect(frames, &QTimer::timeout, this, &CallingView::showFrame);
    frames->start();

    if (m_services.player)
        connect(m_services.player, &PlayerManager::loadedURLChanged, this, &CallingView::followMainPlayer);
    followMainPlayer();
    rebuildLanes();
    applyDifficulty();
}

CallingView::~CallingView()
{
    ++m_cueLoadGeneration;
    if (m_voice) {
        m_voice->onCall = nullptr;
        disconnect(m_voice.get(), nullptr, this, nullptr);
        m_voice->stop();
    }
    if (m_tapInstalled && m_services.setAudioTap)
        m_services.setAudioTap({});
    m_player->pause();
}

void CallingView::setVoiceMode(bool on)
{
    if (!m_voice)
        on = false;
    if (m_voiceButton->isChecked() != on)
        m_voiceButton->setChecked(on);
    if (m_voiceMode == on)
        return;
    m_voiceMode = on;
    applyDifficulty();
    followPlaying();
}

void CallingView::applyDifficulty()
{
    m_session->setVideoHidden(m_hideVideo);
    m_video->setVisible(!m_hideVideo);
    CallScoringConfig config = m_session->config();
    config.difficultyMultiplier = DrillSettings::difficultyMultiplier(m_hideVideo, m_hideHints, m_voiceMode);
    m_session->setConfig(config);
    m_session->recomputeScorecard();
}

void CallingView::setHideVideo(bool on)
{
    if (m_hideVideo == on)
        return;
    m_hideVideo = on;
    if (m_services.defaults)
        m_services.defaults->set(DrillSettings::kHideVideoKey, on);
    applyDifficulty();
}

void CallingView::setHideHints(bool on)
{
    if (m_hideHints == on)
        return;
    m_hideHints = on;
    if (m_services.defaults)
        m_services.defaults->set(DrillSettings::kHideHintsKey, on);
    applyDifficulty();
}

void CallingView::setRunRange(bool wholeShow, const QString& fromText, const QString& toText)
{
    m_runWholeShow = wholeShow;
    m_fromCueText = fromText;
    m_toCueText = toText;
}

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
    auto* title = new PlainLabel(QStringLiteral("Drill Settings"), sheet);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addWidget(new PlainLabel(QStringLiteral("Difficulty"), sheet));
    auto* hideVideo = new QCheckBox(QStringLiteral("Hide video (call by ear)"), sheet);
    hideVideo->setObjectName(QStringLiteral("hideVideo"));
    hideVideo->setChecked(m_hideVideo);
    auto* hideHints = new QCheckBox(QStringLiteral("Hide upcoming-cue hints"), sheet);
    hideHints->setObjectName(QStringLiteral("hideHints"));
    hideHints->setChecked(m_hideHints);
    column->addWidget(hideVideo);
    column->addWidget(hideHints);
    column->addWidget(new PlainLabel(QStringLiteral("Run"), sheet));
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
    auto* rangeLayout = new QHBoxLayout(rangeRow);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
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
    rangeRow->setVisible(!m_runWholeShow);
    column->addWidget(rangeRow);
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
    auto store = [this, whole, from, to] { setRunRange(whole->isChecked(), from->text(), to->text()); };
    connect(whole, &QRadioButton::toggled, this, store);
    connect(from, &QLineEdit::textChanged, this, store);
    connect(to, &QLineEdit::textChanged, this, store);
    connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    // However it goes away, the run is rebuilt for the chosen range.
    connect(sheet, &QDialog::finished, this, &CallingView::applyRunRange);
    sheet->open();
    return sheet;
}

void CallingView::followPlaying()
{
    if (m_voice) {
        if (m_voiceMode && m_player->isPlaying()) {
            QList<double> numbers;
            for (const RecordedCue& cue : m_session->cues())
                numbers.append(cue.cueNumber);
            m_voice->start(contextualWords(numbers));
        } else if (m_voice->listening() || m_voice->waitingForPermission()) {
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
    if (wantTap != m_tapInstalled && m_services.setAudioTap) {
        if (wantTap) {
            m_services.setAudioTap(m_voice->audioFeeder());
        } else {
            m_services.setAudioTap({});
        }
        m_tapInstalled = wantTap;
    }
    if (m_voice) {
        const QString error = m_voice->error();
        m_heard->setText(!error.isEmpty()          ? error
                         : !m_voice->lastHeard().isEmpty() ? QStringLiteral("Heard: %1").arg(m_voice->lastHeard())
                         : m_voice->listening()   ? QStringLiteral("Listening\u2026")
                                                  : QString());
    }
}

void CallingView::takeSpokenCall(CallType type, bool isStandby, std::optional<double> cueNumber, double time)
{
    if (!isCallingLive() || !m_session->presentTypes().contains(type))
        return;
    if (isStandby) {
        m_session->appendPress(CallerPress{type, time, true, std::nullopt});
        m_session->recomputeScorecard();
        return;
    }
    if (!m_session->press(type, cueNumber, time)) {
        const qsizetype lane = m_session->presentTypes().indexOf(type);
        if (lane >= 0 && lane < m_lanes.size())
            m_lanes[lane]->reject();
    }
}

void CallingView::followMainPlayer()
{
    loadTake(m_services.player ? m_services.player->loadedURL() : std::nullopt);
}

void CallingView::loadTake(const std::optional<QUrl>& url)
{
    m_player->load(url);
    const int generation = ++m_cueLoadGeneration;
    if (!url || !m_services.loadCues) {
        m_trainerCues.clear();
        applyRunRange();
        return;
    }
    auto* watcher = new QFutureWatcher<QList<CueEvent>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_cueLoadGeneration)
            return;
        m_trainerCues = watcher->result();
        applyRunRange();
    });
    watcher->setFuture(QtConcurrent::run(trainerReadPool(), m_services.loadCues, url->toLocalFile()));
}

void CallingView::applyRunRange()
{
    std::optional<CallSessionController::Range> range;
    if (!m_runWholeShow)
        range = DrillSettings::cueRange(m_trainerCues, m_fromCueText, m_toCueText);
    m_session->load(m_trainerCues, range);
    m_scorecardShown = false;
    m_summary->setVisible(false);
}

void CallingView::restartRun()
{
    applyRunRange();
    m_player->seek(std::max(0.0, m_session->rangeStart()));
    m_session->restart();
}

bool CallingView::isCallingLive() const
{
    return m_player->isPlaying() && !m_session->cues().isEmpty();
}

void CallingView::togglePlayback()
{
    m_player->togglePlayback();
}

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
    if (m_session->press(types[lane], std::nullopt, m_player->currentTime()))
        return true;
    if (lane < m_lanes.size())
        m_lanes[lane]->reject();
    return false;
}

void CallingView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        togglePlayback();
        event->accept();
        return;
    }
    const QString text = event->text();
    if (text.size() == 1) {
        const qsizetype standbyLane = kStandbyKeys.indexOf(text[0]);
        const qsizetype goLane = kGoKeys.indexOf(text[0]);
        const qsizetype lane = standbyLane >= 0 ? standbyLane : goLane;
        const QList<CallType> types = m_session->presentTypes();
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

void CallingView::onPlayhead()
{
    m_session->updatePlayhead(m_player->currentTime());
    if (!m_scorecardShown && m_session->shouldFinish())
        finishAndScore();
    refresh();
}

void CallingView::finishAndScore()
{
    m_player->pause();
    m_session->setFinished(true);
    m_session->recomputeScorecard();
    saveAttempt();
    m_scorecardShown = true;
    const CallScorecard& card = m_session->scorecard();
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
    if (m_session->cues().isEmpty())
        return;
    CallAttempt attempt;
    attempt.id = QUuid::createUuid();
    attempt.recordingID = recordingID(m_player->loadedURL());
    attempt.date = QDateTime::currentDateTimeUtc();
    const auto account = m_services.account ? m_services.account() : std::pair<std::optional<QString>, std::optional<QString>>{};
    attempt.caller = callerName(account.first, account.second);
    if (m_hideVideo)
        attempt.modifiers.append(QStringLiteral("audio-only"));
    if (m_hideHints)
        attempt.modifiers.append(QStringLiteral("hints-off"));
    attempt.scorecard = m_session->scorecard();
    if (ProjectManager* project = m_services.projectManager) {
        QList<QJsonObject> attempts = project->callAttempts();
        attempts.append(attempt.toJson());
        project->setCallAttempts(attempts);
        project->setIsDirty(true);
    }
    emit attemptSaved(attempt);
}

void CallingView::rebuildLanes()
{
    const QList<CallType> types = m_session->presentTypes();
    bool same = types.size() == m_lanes.size();
    for (qsizetype i = 0; same && i < types.size(); ++i)
        same = m_lanes[i]->type() == types[i];
    if (!same) {
        qDeleteAll(m_lanes);
        m_lanes.clear();
        for (qsizetype i = 0; i < types.size() && i < kGoKeys.size(); ++i) {
            auto* card = new CallLaneCard(types[i], kStandbyKeys[i], kGoKeys[i], m_lanesHost);
            const int lane = int(i);
            connect(card, &CallLaneCard::standbyPressed, this, [this, lane] { pressStandby(lane); });
            connect(card, &CallLaneCard::goPressed, this, [this, lane] { pressGo(lane); });
            m_lanesLayout->addWidget(card, 1);
            m_lanes.append(card);
        }
    }
    m_body->setCurrentIndex(types.isEmpty() ? 0 : 1);
    refresh();
}

void CallingView::refresh()
{
    m_playButton->setText(m_player->isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_finishButton->setEnabled(!m_session->cues().isEmpty());
    const CallScorecard& card = m_session->scorecard();
    int best = 0;
    const QString id = recordingID(m_player->loadedURL());
    if (m_services.projectManager) {
        for (const CallAttempt& attempt : readCallAttempts(m_services.projectManager->callAttempts())) {
            if (attempt.recordingID == id)
                best = std::max(best, attempt.scorecard.totalScore);
        }
    }
    m_scoreLabel->setText(QStringLiteral("Score %1   Grade %2   Best %3").arg(card.totalScore).arg(card.grade).arg(best));
    for (CallLaneCard* lane : m_lanes) {
        const auto next = m_session->nextCue(lane->type());
        const bool callable = isCallingLive() && next.has_value();
        QString nextText = QStringLiteral("All called");
        if (next && m_hideHints)
            nextText = QStringLiteral("Next: %1 \u2022").arg(label(lane->type()));
        else if (next)
            nextText = QStringLiteral("Next: %1 %2")
                           .arg(label(lane->type()))
                           .arg(next->cueNumberText.value_or(cueNumberWord(next->cueNumber)));
        lane->setNext(nextText, callable);
        QString latest;
        for (const ScoredCall& call : card.calls) {
            if (call.type == lane->type() && call.goTime)
                latest = QStringLiteral("%1: %2").arg(call.cueNumberText.value_or(cueNumberWord(call.cueNumber)),
                                                      gradeText(call));
        }
        lane->setResult(latest);
    }
}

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

void CallingView::showFrame()
{
    if (m_frameBusy || !isVisible() || !m_player->player().hasItem())
        return;
    const VideoFrame frame = m_player->player().currentFrame();
    if (frame.isNull())
        return;
    m_frameBusy = true;
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_frameBusy = false;
        const QImage image = watcher->result();
        if (!image.isNull())
            m_video->setImage(image);
    });
    watcher->setFuture(QtConcurrent::run([frame] { return StillImageEncoder::toImage(frame); }));
}

}  // namespace corvallet
