/*
 * Builds a form that sends simulated timecode, lighting cues and media cues into the app through a
 * CueSimulator, and keeps a log of what was fired. The cards are built once in the constructor;
 * after that the button handlers read the form, call the simulator and pass its message to
 * appendLog. That ends in refresh, which redraws the changing parts from the simulator, the
 * recording state and the log, and which the simulator's own change signals also trigger.
 * Auto-fire is a chain of scheduled steps held by m_autoFiring and m_autoTask, and windowClosed
 * ends both that chain and the timecode.
 */
#include "ui/cuepanels/SimulateCuesView.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "cues/CueManager.h"
#include "osc/OSCManager.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

namespace {

using Sim = CueSimulator;

// The palette is copied, changed in one role and set back, so the label's other colours stay as
// they were. The plain text format stops QLabel from guessing that a text with tags in it is rich
// text.
QLabel* simulateCuesWord(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Palette::secondary());
    label->setPalette(palette);
    return label;
}

QLabel* simulateCuesCardTitle(const QString& text, QWidget* parent)
{
    QLabel* label = simulateCuesWord(text, parent);
    QFont font = Typography::monospacedFont(10, Typography::Weight::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    label->setFont(font);
    return label;
}

QFrame* simulateCuesCard(QWidget* parent, const QString& name)
{
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    // The selector names this one object, for example "QFrame#logCard". QLabel derives from
    // QFrame, so a bare QFrame rule would also give each label inside the card its own background
    // and rounded corners. The alpha of 10 is out of 255, about 4 percent white.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(255,255,255,10); border-radius: 8px; }").arg(name));
    return card;
}

QLineEdit* simulateCuesField(const QString& text, const QString& placeholder, const QString& name, QWidget* parent,
                             int width = 0)
{
    auto* field = new QLineEdit(text, parent);
    field->setPlaceholderText(placeholder);
    field->setObjectName(name);
    // A width of 0 leaves the size to the layout, so the field can stretch with its column.
    if (width > 0)
        field->setFixedWidth(width);
    return field;
}

}  // namespace

// Built on first use and then shared, so the returned reference stays valid. The constructor's
// rate menu is filled from it in this order.
const QList<double>& SimulateCuesView::tcRates()
{
    static const QList<double> rates{23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
    return rates;
}

// The scheduler is used twice: the simulator gets it, and autoFireStep uses it to time its waits.
// The simulator is a child of this view, so Qt deletes it along with the view.
SimulateCuesView::SimulateCuesView(AppState& state, OSCManager& osc, CueManager& cues,
                                   NetworkTimecodeManager& timecode, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent),
      m_state(&state),
      m_osc(&osc),
      m_cues(&cues),
      m_timecode(&timecode),
      m_scheduler(scheduler),
      m_sim(new CueSimulator(scheduler, this))
{
    setObjectName(QStringLiteral("simulateCuesView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    // With a resizable scroll area the content follows the window's size, but not below 460 by
    // 560; in a smaller window it scrolls instead of squeezing the cards.
    content->setMinimumSize(460, 560);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* title = new PlainLabel(QStringLiteral("Simulate Cues"), content);
    title->setFont(Typography::font(Typography::TextStyle::Headline));
    column->addWidget(title);
    QLabel* about = simulateCuesWord(QStringLiteral("Fires cues straight into the app on the same path the consoles "
                                                    "use, no ports opened, so this never clashes with a real console "
                                                    "or QLab."),
                                     content);
    about->setWordWrap(true);
    about->setFont(Typography::font(Typography::TextStyle::Caption));
    column->addWidget(about);
    m_notRecording = new PlainLabel(QStringLiteral("Not recording, cues will show live but won't be written to a take."),
                                content);
    m_notRecording->setObjectName(QStringLiteral("notRecordingWarning"));
    QPalette warn = m_notRecording->palette();
    warn.setColor(QPalette::WindowText, Palette::orange());
    m_notRecording->setPalette(warn);
    m_notRecording->setWordWrap(true);
    column->addWidget(m_notRecording);

    column->addWidget(buildTimecodeCard());
    column->addWidget(buildLightingCard());
    column->addWidget(buildMediaCard());
    column->addWidget(buildLogCard());
    column->addStretch(1);

    // Connected only after the four cards exist, because refresh touches widgets from each of them
    // without testing for null. The direct call at the end sets the first state, since no signal
    // has been sent for it yet.
    connect(&state, &AppState::isRecordingChanged, this, &SimulateCuesView::refresh);
    connect(m_sim, &CueSimulator::tcRunningChanged, this, &SimulateCuesView::refresh);
    connect(m_sim, &CueSimulator::tcNowChanged, this, &SimulateCuesView::refresh);
    connect(m_sim, &CueSimulator::activeMediaCueChanged, this, &SimulateCuesView::refresh);
    refresh();
}

SimulateCuesView::~SimulateCuesView()
{
    // Covers a view that is destroyed without a close event. The simulator still exists here, as
    // child objects are deleted later, in the base class destructor.
    windowClosed();
}

QWidget* SimulateCuesView::buildTimecodeCard()
{
    QFrame* card = simulateCuesCard(this, QStringLiteral("timecodeCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(simulateCuesCardTitle(QStringLiteral("TIMECODE"), card));
    titleRow->addStretch(1);
    m_tcNow = new PlainLabel(card);
    m_tcNow->setObjectName(QStringLiteral("tcNow"));
    m_tcNow->setFont(Typography::monospacedFont(15, Typography::Weight::Semibold));
    titleRow->addWidget(m_tcNow);
    column->addLayout(titleRow);

    auto* grid = new QGridLayout;
    grid->addWidget(simulateCuesWord(QStringLiteral("Start"), card), 0, 0);
    m_tcStart = simulateCuesField(QStringLiteral("01:00:00:00"), QStringLiteral("01:00:00:00"),
                                  QStringLiteral("tcStart"), card);
    grid->addWidget(m_tcStart, 0, 1);
    grid->addWidget(simulateCuesWord(QStringLiteral("Rate"), card), 0, 2);
    m_tcRate = new QComboBox(card);
    m_tcRate->setObjectName(QStringLiteral("tcRate"));
    // Each entry carries its rate as item data, so selectedRate gets the exact number back and the
    // label is never parsed.
    for (double rate : tcRates())
        m_tcRate->addItem(Sim::rateLabel(rate), rate);
    // Preselects 25, which is index 2 in the list. indexOf compares doubles exactly, which works
    // here because both sides are the whole number 25.
    m_tcRate->setCurrentIndex(static_cast<int>(tcRates().indexOf(25)));
    grid->addWidget(m_tcRate, 0, 3);
    grid->addWidget(simulateCuesWord(QStringLiteral("Status"), card), 1, 0);
    m_tcStatus = new QComboBox(card);
    m_tcStatus->setObjectName(QStringLiteral("tcStatus"));
    // The enum value travels as an int in the item data and is cast back in toggleTimecode, so the
    // texts and their order can change without affecting the status that is sent.
    m_tcStatus->addItem(QStringLiteral("Locked"), static_cast<int>(LTCStatus::locked));
    m_tcStatus->addItem(QStringLiteral("Weak"), static_cast<int>(LTCStatus::weakSignal));
    m_tcStatus->addItem(QStringLiteral("No signal"), static_cast<int>(LTCStatus::noSignal));
    grid->addWidget(m_tcStatus, 1, 1);
    m_tcDropFrame = new QCheckBox(QStringLiteral("Drop frame"), card);
    m_tcDropFrame->setObjectName(QStringLiteral("tcDropFrame"));
    grid->addWidget(m_tcDropFrame, 1, 2, 1, 2);
    column->addLayout(grid);

    auto* row = new QHBoxLayout;
    m_tcToggle = new QPushButton(card);
    m_tcToggle->setObjectName(QStringLiteral("tcToggle"));
    m_tcToggle->setAutoDefault(false);
    row->addWidget(m_tcToggle);
    QLabel* hint = simulateCuesWord(QStringLiteral("Feeds the same intake as the LTC decoder, no audio or generator "
                                                   "needed."),
                                    card);
    hint->setFont(Typography::font(Typography::TextStyle::Caption2));
    hint->setWordWrap(true);
    row->addWidget(hint, 1);
    column->addLayout(row);

    // Connected after the entries and the preselection are in place. Filling a combo box changes
    // its current index, and a refresh at that moment would reach widgets that haven't been
    // created yet.
    connect(m_tcRate, &QComboBox::currentIndexChanged, this, &SimulateCuesView::refresh);
    connect(m_tcToggle, &QPushButton::clicked, this, &SimulateCuesView::toggleTimecode);
    return card;
}

QWidget* SimulateCuesView::buildLightingCard()
{
    QFrame* card = simulateCuesCard(this, QStringLiteral("lightingCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->addWidget(simulateCuesCardTitle(QStringLiteral("LIGHTING"), card));
    m_console = new SegmentedControl(card);
    m_console->setObjectName(QStringLiteral("console"));
    // The enum value is stored as the segment's tag and console() reads that tag, not the index.
    // Reordering this list therefore changes only the layout and which console starts out
    // selected.
    for (Sim::LXConsole console : {Sim::LXConsole::ma3, Sim::LXConsole::ma2, Sim::LXConsole::eos})
        m_console->addSegment(Sim::consoleName(console), static_cast<int>(console));
    m_console->setCurrentIndex(0);
    column->addWidget(m_console);

    auto* grid = new QGridLayout;
    grid->addWidget(simulateCuesWord(QStringLiteral("Cue"), card), 0, 0);
    m_cueNumber = simulateCuesField(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("cueNumber"), card, 70);
    grid->addWidget(m_cueNumber, 0, 1);
    grid->addWidget(simulateCuesWord(QStringLiteral("Label"), card), 0, 2);
    m_cueLabel = simulateCuesField({}, QStringLiteral("optional"), QStringLiteral("cueLabel"), card);
    grid->addWidget(m_cueLabel, 0, 3);
    m_sequenceWord = simulateCuesWord(QStringLiteral("Sequence"), card);
    m_sequenceWord->setObjectName(QStringLiteral("sequenceWord"));
    grid->addWidget(m_sequenceWord, 1, 0);
    // The "1" is only a placeholder: text() returns an empty string until something is typed, and
    // fireCue passes that empty string on.
    m_sequence = simulateCuesField({}, QStringLiteral("1"), QStringLiteral("sequenceText"), card, 70);
    grid->addWidget(m_sequence, 1, 1);
    m_secondWord = simulateCuesWord(QStringLiteral("Seq name"), card);
    m_secondWord->setObjectName(QStringLiteral("secondWord"));
    grid->addWidget(m_secondWord, 1, 2);
    m_sequenceName = simulateCuesField({}, QStringLiteral("optional"), QStringLiteral("sequenceName"), card);
    grid->addWidget(m_sequenceName, 1, 3);
    m_fade = simulateCuesField({}, QStringLiteral("seconds"), QStringLiteral("fadeSeconds"), card);
    // Shares its grid cell with the sequence name field. refresh keeps exactly one of the two
    // visible, so a change to one visibility rule needs the matching change to the other.
    grid->addWidget(m_fade, 1, 3);
    column->addLayout(grid);

    auto* row = new QHBoxLayout;
    auto* fire = new QPushButton(QStringLiteral("Fire Cue"), card);
    fire->setObjectName(QStringLiteral("fireCue"));
    auto* advance = new QPushButton(QStringLiteral("Fire + Advance"), card);
    advance->setObjectName(QStringLiteral("fireCueAdvance"));
    advance->setToolTip(QStringLiteral("Fires this cue then steps the number, for walking a list quickly."));
    row->addWidget(fire);
    row->addWidget(advance);
    row->addStretch(1);
    m_autoSwitch = new ToggleSwitch(QStringLiteral("Auto-fire"), card);
    m_autoSwitch->setObjectName(QStringLiteral("autoFire"));
    row->addWidget(m_autoSwitch);
    m_autoInterval = new QSpinBox(card);
    m_autoInterval->setObjectName(QStringLiteral("autoInterval"));
    // The minimum of 1 keeps a real wait between auto-fire steps; with 0, autoFireStep would
    // reschedule itself with no delay.
    m_autoInterval->setRange(1, 60);
    m_autoInterval->setValue(5);
    m_autoInterval->setSuffix(QStringLiteral("s"));
    row->addWidget(m_autoInterval);
    column->addLayout(row);

    // Like the rate menu, this is connected after the initial selection, so that choosing segment
    // 0 can't run refresh while the media and log cards are still missing.
    connect(m_console, &SegmentedControl::currentIndexChanged, this, &SimulateCuesView::refresh);
    connect(fire, &QPushButton::clicked, this, &SimulateCuesView::fireCue);
    connect(advance, &QPushButton::clicked, this, &SimulateCuesView::fireCueAndAdvance);
    // toggled is sent for a user's click and also for the setChecked calls in startAutoFire and
    // stopAutoFire. Those two set m_autoFiring first, so the signal they cause finds both values
    // equal and does nothing; only a click gets through.
    connect(m_autoSwitch, &QAbstractButton::toggled, this, [this](bool on) {
        if (on != m_autoFiring)
            on ? startAutoFire() : stopAutoFire();
    });
    return card;
}

QWidget* SimulateCuesView::buildMediaCard()
{
    QFrame* card = simulateCuesCard(this, QStringLiteral("mediaCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->addWidget(simulateCuesCardTitle(QStringLiteral("MEDIA SERVER"), card));
    m_server = new SegmentedControl(card);
    m_server->setObjectName(QStringLiteral("server"));
    // As with the consoles, server() reads the tag, so the order here decides only the layout and
    // the initial choice.
    for (Sim::MediaServer server :
         {Sim::MediaServer::qlab, Sim::MediaServer::millumin, Sim::MediaServer::pixera, Sim::MediaServer::disguise})
        m_server->addSegment(Sim::serverName(server), static_cast<int>(server));
    m_server->setCurrentIndex(0);
    column->addWidget(m_server);

    auto* fields = new QHBoxLayout;
    fields->addWidget(simulateCuesWord(QStringLiteral("Cue"), card));
    m_mediaNumber = simulateCuesField(QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("mediaNumber"), card, 70);
    fields->addWidget(m_mediaNumber);
    fields->addWidget(simulateCuesWord(QStringLiteral("Name"), card));
    m_mediaLabel = simulateCuesField(QStringLiteral("Opening video"), QStringLiteral("Opening video"),
                                     QStringLiteral("mediaLabel"), card);
    fields->addWidget(m_mediaLabel, 1);
    column->addLayout(fields);

    auto* row = new QHBoxLayout;
    auto* fire = new QPushButton(QStringLiteral("Fire Media Cue"), card);
    fire->setObjectName(QStringLiteral("fireMedia"));
    auto* advance = new QPushButton(QStringLiteral("Fire + Advance"), card);
    advance->setObjectName(QStringLiteral("fireMediaAdvance"));
    m_stopMedia = new QPushButton(QStringLiteral("Stop Media Cue"), card);
    m_stopMedia->setObjectName(QStringLiteral("stopMedia"));
    for (QPushButton* button : {fire, advance, m_stopMedia}) {
        // In a QDialog an auto-default button answers Return when it has the focus, while
        // keyPressEvent uses Return for the lighting cue.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    row->addStretch(1);
    column->addLayout(row);

    // The dot and the label sit in a widget of their own so that refresh can show or hide them
    // with one call.
    m_playingRow = new QWidget(card);
    m_playingRow->setObjectName(QStringLiteral("playingRow"));
    auto* playing = new QHBoxLayout(m_playingRow);
    playing->setContentsMargins(0, 0, 0, 0);
    auto* dot = new PlainLabel(QStringLiteral("\u25CF"), m_playingRow);
    QPalette green = dot->palette();
    green.setColor(QPalette::WindowText, Palette::green());
    dot->setPalette(green);
    playing->addWidget(dot);
    m_playing = simulateCuesWord({}, m_playingRow);
    m_playing->setFont(Typography::font(Typography::TextStyle::Caption));
    playing->addWidget(m_playing, 1);
    column->addWidget(m_playingRow);

    connect(fire, &QPushButton::clicked, this, &SimulateCuesView::fireMediaCue);
    connect(advance, &QPushButton::clicked, this, &SimulateCuesView::fireMediaCueAndAdvance);
    connect(m_stopMedia, &QPushButton::clicked, this, &SimulateCuesView::stopMediaCue);
    return card;
}

QWidget* SimulateCuesView::buildLogCard()
{
    QFrame* card = simulateCuesCard(this, QStringLiteral("logCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(simulateCuesCardTitle(QStringLiteral("FIRED"), card));
    titleRow->addStretch(1);
    m_clear = new QPushButton(QStringLiteral("Clear"), card);
    m_clear->setObjectName(QStringLiteral("clearLog"));
    m_clear->setFlat(true);
    m_clear->setAutoDefault(false);
    titleRow->addWidget(m_clear);
    column->addLayout(titleRow);
    // Labels typed into the form come back here: plain text only.
    m_logText = simulateCuesWord({}, card);
    m_logText->setObjectName(QStringLiteral("logText"));
    m_logText->setFont(Typography::monospacedFont(10));
    m_logText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_logText);
    connect(m_clear, &QPushButton::clicked, this, &SimulateCuesView::clearLog);
    return card;
}

double SimulateCuesView::selectedRate() const
{
    return m_tcRate->currentData().toDouble();
}

CueSimulator::LXConsole SimulateCuesView::console() const
{
    return static_cast<Sim::LXConsole>(m_console->currentTag().toInt());
}

CueSimulator::MediaServer SimulateCuesView::server() const
{
    return static_cast<Sim::MediaServer>(m_server->currentTag().toInt());
}

// Redraws from current state and keeps none of its own, so it can be called at any time and as
// often as needed once the cards are built. It changes texts, colours, enabled states and
// visibility but never a selection, so the selection signals connected to it don't call it again.
void SimulateCuesView::refresh()
{
    m_notRecording->setVisible(m_state && !m_state->isRecording());
    const bool running = m_sim->tcRunning();
    m_tcNow->setText(m_sim->tcNow());
    QPalette tcPalette = m_tcNow->palette();
    tcPalette.setColor(QPalette::WindowText, running ? Palette::green() : Palette::secondary());
    m_tcNow->setPalette(tcPalette);
    // startTimecode is given the start and rate once, when the run begins, so both are locked
    // until it stops.
    m_tcStart->setEnabled(!running);
    m_tcRate->setEnabled(!running);
    const bool dropRate = Sim::dropFrameApplies(selectedRate());
    // Disabling the box doesn't clear its tick. Switching to a rate without drop frame and back
    // again brings the earlier choice back.
    m_tcDropFrame->setEnabled(!running && dropRate);
    m_tcDropFrame->setToolTip(plainToolTip(dropRate ? QStringLiteral("29.97 and 59.94 only.")
                                       : QStringLiteral("Drop-frame applies to 29.97 and 59.94 only.")));
    m_tcToggle->setText(running ? QStringLiteral("Stop Timecode") : QStringLiteral("Run Timecode"));

    const bool eos = console() == Sim::LXConsole::eos;
    m_sequenceWord->setText(eos ? QStringLiteral("Cue list") : QStringLiteral("Sequence"));
    m_secondWord->setText(eos ? QStringLiteral("Fade") : QStringLiteral("Seq name"));
    m_sequenceName->setVisible(!eos);
    m_fade->setVisible(eos);
    m_autoSwitch->setText(m_autoFiring ? QStringLiteral("Auto-firing") : QStringLiteral("Auto-fire"));

    // One value drives the stop button, the row and its text, so the three can't disagree within a
    // redraw.
    const std::optional<Sim::ActiveMediaCue> active = m_sim->activeMediaCue();
    m_stopMedia->setEnabled(active.has_value());
    m_playingRow->setVisible(active.has_value());
    m_playing->setText(active ? QStringLiteral("Playing: ") + active->label : QString());

    m_clear->setVisible(!m_log.isEmpty());
    m_logText->setText(m_log.isEmpty() ? QStringLiteral("Nothing fired yet.") : m_log.join(QLatin1Char('\n')));
}

// The message is usually the return value of a simulator call, so the action has already happened
// when the stamp is read. An empty LTC text, or no app state, gives the dashed stamp, which keeps
// the log's columns aligned.
void SimulateCuesView::appendLog(const QString& message)
{
    QString stamp = m_state ? m_state->timecodeClock().currentLTC() : QString();
    if (stamp.isEmpty())
        stamp = QStringLiteral("--:--:--:--");
    // Newest first, so trimming takes entries from the end: once the log is full, each new message
    // pushes out the oldest one.
    m_log.prepend(stamp + QStringLiteral("  ") + message);
    while (m_log.size() > kLogLimit)
        m_log.removeLast();
    refresh();
}

void SimulateCuesView::clearLog()
{
    m_log.clear();
    refresh();
}

void SimulateCuesView::toggleTimecode()
{
    // The simulator's state decides between stop and start, not the button's caption, which
    // refresh derives from the same state.
    if (m_sim->tcRunning()) {
        m_sim->stopTimecode(m_timecode, true);
        appendLog(QStringLiteral("timecode stopped"));
        return;
    }
    const auto status = static_cast<LTCStatus>(m_tcStatus->currentData().toInt());
    // The simulator's text is logged as it comes. The start time is passed as typed, with no check
    // here.
    appendLog(m_sim->startTimecode(m_tcStart->text(), selectedRate(), m_tcDropFrame->isChecked(), status, m_timecode));
}

void SimulateCuesView::fireCue()
{
    if (!m_osc)
        return;
    // All the fields are passed whichever console is selected. refresh hides the sequence name or
    // the fade without clearing it, so text typed earlier into the hidden field still goes along,
    // together with the console it should be read for.
    appendLog(m_sim->fireLightingCue(console(), m_cueNumber->text(), m_cueLabel->text(), m_sequence->text(),
                                     m_sequenceName->text(), m_fade->text(), *m_osc));
}

// The field is stepped after firing, so the cue that goes out is the number the user saw, and the
// field then shows the next one. The label and the other fields stay the same for the following
// cue.
void SimulateCuesView::fireCueAndAdvance()
{
    fireCue();
    m_cueNumber->setText(Sim::steppedNumber(m_cueNumber->text()));
}

void SimulateCuesView::fireMediaCue()
{
    if (!m_state || !m_cues)
        return;
    appendLog(m_sim->fireMediaCue(server(), m_mediaNumber->text(), m_mediaLabel->text(), *m_state, *m_cues));
}

// Same order as for lighting cues: fire the number shown, then step it. The name is kept, so a
// walk through a list repeats it until it is edited.
void SimulateCuesView::fireMediaCueAndAdvance()
{
    fireMediaCue();
    m_mediaNumber->setText(Sim::steppedNumber(m_mediaNumber->text()));
}

void SimulateCuesView::stopMediaCue()
{
    if (!m_state || !m_cues)
        return;
    // Without a message nothing is logged. The button and the playing row don't depend on the log,
    // as activeMediaCueChanged redraws them.
    if (const std::optional<QString> message = m_sim->stopMediaCue(*m_state, *m_cues))
        appendLog(*message);
}

// The flag is set before the switch, so the toggled handler sees no difference and doesn't start a
// second time. Cancelling the old task first keeps a pending step from running beside the new
// chain. The first cue fires at once, not after the first interval.
void SimulateCuesView::startAutoFire()
{
    m_autoFiring = true;
    m_autoTask.cancel();
    if (!m_autoSwitch->isChecked())
        m_autoSwitch->setChecked(true);
    autoFireStep();
}

// Each step fires a cue and schedules the next. With an interval of 5 the cues go out at about 0,
// 5 and 10 seconds; changed to 2 just after the first cue, the wait already running still lasts 5,
// giving 0, 5 and 7.
void SimulateCuesView::autoFireStep()
{
    // Ends the chain if a step is reached after auto-fire has been turned off.
    if (!m_autoFiring)
        return;
    fireCueAndAdvance();
    // The interval is read afresh for each wait.
    const QPointer<SimulateCuesView> self(this);
    // The callback holds a QPointer instead of a bare this, so it does nothing if the view is gone
    // when the wait ends.
    m_autoTask = m_scheduler.schedule(std::chrono::seconds(m_autoInterval->value()), [self] {
        if (self)
            self->autoFireStep();
    });
}

// The flag is cleared before the switch is moved, so the toggled handler finds them equal and
// doesn't call back into this method. The last refresh is needed for the switch's caption, which
// follows m_autoFiring.
void SimulateCuesView::stopAutoFire()
{
    m_autoFiring = false;
    m_autoTask.cancel();
    m_autoTask = {};
    if (m_autoSwitch->isChecked())
        m_autoSwitch->setChecked(false);
    refresh();
}

// Can run twice for one view, from closeEvent and again from the destructor, so each step has to
// tolerate being repeated. The timecode stop is requested whether or not timecode is running.
void SimulateCuesView::windowClosed()
{
    m_autoFiring = false;
    m_autoTask.cancel();
    m_autoTask = {};
    // A media cue that still plays stays open in the cue list.
    m_sim->stopTimecode(m_timecode, true);
}

// Gets the key only when the focused child hasn't accepted it. The keypad's Enter carries
// KeypadModifier, which is masked out so that it counts as a plain press; with Shift, Ctrl or
// another modifier the key goes to the base class.
void SimulateCuesView::keyPressEvent(QKeyEvent* event)
{
    // Return presses "Fire Cue", as the window's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        fireCue();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SimulateCuesView::closeEvent(QCloseEvent* event)
{
    // Stops the activity as soon as the window closes, since a closed widget isn't necessarily
    // deleted and its scheduled steps would otherwise go on firing cues.
    windowClosed();
    QWidget::closeEvent(event);
}

}  // namespace corvallet
