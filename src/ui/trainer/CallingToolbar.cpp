/*
 * Builds the trainer's top row and mirrors a State into it, while button presses leave as the
 * toolbar's own signals. The constructor creates and wires the widgets, then setState() brings
 * them in line with each State handed in. The six statistics live in lists that run parallel to
 * kStatLabels, so one index finds the label, the value and the widget to show or hide. The text
 * getters read back from the widgets themselves, so they report what the last setState() left
 * there.
 */
#include "ui/trainer/CallingToolbar.h"

#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace corvallet {

namespace {

// The order here is a contract: addStat() runs once per label, setState() fills its two arrays in
// the same order, and the lookups use the index found here. A new label needs an entry at the same
// place in both arrays, or the loop there reads past their end.
const QStringList kStatLabels{"SCORE", "BEST", "STREAK", "ACC", "MULT", "TC"};

// The object name is more than a tag, since button() finds the widget by it.
QPushButton* symbolButton(const QString& name, const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setIcon(SymbolIcon::icon(symbol, Palette::primary()));
    button->setToolTip(plainToolTip(tip));
    button->setFocusPolicy(Qt::NoFocus);  // the keys belong to the screen
    return button;
}

}  // namespace

CallingToolbar::CallingToolbar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("callingToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(14);

    m_play = symbolButton(QStringLiteral("playPause"), QStringLiteral("play.fill"),
                          QStringLiteral("Play / Pause  (Space)"), this);
    m_restart = symbolButton(QStringLiteral("restart"), QStringLiteral("backward.end.fill"),
                             QStringLiteral("Restart run"), this);
    m_open = symbolButton(QStringLiteral("openRecording"), QStringLiteral("folder"),
                          QStringLiteral("Open a recording"), this);
    m_settings = symbolButton(QStringLiteral("drillSettings"), QStringLiteral("slider.horizontal.3"),
                              QStringLiteral("Drill settings, hide video, hide hints, run range"), this);
    // The text buttons below set the same no-focus policy by hand, so that a click on them does
    // not take key presses away from the screen either.
    m_voice = new QPushButton(QStringLiteral("Voice"), this);
    m_voice->setObjectName(QStringLiteral("voiceMode"));
    m_voice->setCheckable(true);
    m_voice->setFocusPolicy(Qt::NoFocus);
    m_voice->setToolTip(QStringLiteral("Hear spoken calls such as LX 4 go while the take plays; they are shown, not scored"));
    m_voiceSetup = new QPushButton(QStringLiteral("Voice Setup\u2026"), this);
    m_voiceSetup->setObjectName(QStringLiteral("voiceSetup"));
    m_voiceSetup->setFocusPolicy(Qt::NoFocus);
    m_mic = new PlainLabel(this);
    m_mic->setObjectName(QStringLiteral("microphone"));
    m_mic->setVisible(false);
    for (QWidget* item : {static_cast<QWidget*>(m_play), static_cast<QWidget*>(m_restart),
                          static_cast<QWidget*>(m_open), static_cast<QWidget*>(m_settings),
                          static_cast<QWidget*>(m_voice), static_cast<QWidget*>(m_voiceSetup),
                          static_cast<QWidget*>(m_mic)})
        row->addWidget(item);
    // The stretch takes the spare width, which pushes the score bar, history and finish to the
    // right edge.
    row->addStretch(1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(12);
    for (const QString& label : kStatLabels)
        m_statValues.append(addStat(bar, label));
    row->addLayout(bar);

    m_history = new QPushButton(this);
    m_history->setObjectName(QStringLiteral("history"));
    m_history->setFocusPolicy(Qt::NoFocus);
    m_history->setVisible(false);
    // Qt reads a single "&" in button text as a shortcut marker, hence the detour through
    // plainButtonText().
    m_finish = new QPushButton(plainButtonText(QStringLiteral("Finish & Score")), this);
    m_finish->setObjectName(QStringLiteral("finishAndScore"));
    m_finish->setFocusPolicy(Qt::NoFocus);
    m_finish->setDefault(true);
    row->addWidget(m_history);
    row->addWidget(m_finish);

    connect(m_play, &QPushButton::clicked, this, &CallingToolbar::playPauseClicked);
    connect(m_restart, &QPushButton::clicked, this, &CallingToolbar::restartClicked);
    connect(m_open, &QPushButton::clicked, this, &CallingToolbar::openClicked);
    connect(m_settings, &QPushButton::clicked, this, &CallingToolbar::settingsClicked);
    // The switch is wired to toggled rather than clicked because the receiver needs the new on/off
    // value. The signal also fires on a setChecked() from code, which setState() has to suppress.
    connect(m_voice, &QPushButton::toggled, this, &CallingToolbar::voiceToggled);
    connect(m_voiceSetup, &QPushButton::clicked, this, &CallingToolbar::voiceSetupClicked);
    connect(m_history, &QPushButton::clicked, this, &CallingToolbar::historyClicked);
    connect(m_finish, &QPushButton::clicked, this, &CallingToolbar::finishClicked);
    // Applying a default State settles visibility before the first real one arrives: MULT and TC
    // start hidden, Finish disabled, and the score bar reads "SCORE 0  BEST 0  STREAK 0  ACC 0%".
    setState({});
}

// Appends the pair's container to m_stats and returns the value label, which the caller appends to
// m_statValues. Both lists must grow together and in label order. Hiding the container takes
// caption and value away at once.
QLabel* CallingToolbar::addStat(QHBoxLayout* bar, const QString& label)
{
    auto* stat = new QWidget(this);
    stat->setObjectName(QStringLiteral("stat-%1").arg(label));
    auto* pair = new QHBoxLayout(stat);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(4);
    auto* name = new PlainLabel(label, stat);
    name->setFont(Typography::systemFont(9, Typography::Weight::Semibold));
    name->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::secondary())));
    auto* value = new PlainLabel(stat);
    value->setObjectName(QStringLiteral("value"));
    value->setFont(Typography::monospacedFont(14, Typography::Weight::Bold));
    pair->addWidget(name);
    pair->addWidget(value);
    bar->addWidget(stat);
    m_stats.append(stat);
    return value;
}

// Can be called as often as the figures change: icons are redrawn and statistic texts set only
// when they differ from what is shown.
void CallingToolbar::setState(const State& state)
{
    if (state.playing != m_playingShown || m_play->icon().isNull()) {
        m_play->setIcon(SymbolIcon::icon(state.playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                         Palette::primary()));
        m_playingShown = state.playing;
    }
    // Kept as a dynamic property as well, so the shown state can be read from the button without
    // comparing icons.
    m_play->setProperty("playing", state.playing);
    m_voice->setEnabled(state.voiceAvailable);
    m_voiceSetup->setEnabled(state.voiceAvailable);
    // Without the blocker, setChecked() would emit toggled and the screen would receive
    // voiceToggled as if the user had pressed the switch.
    if (m_voice->isChecked() != state.voiceMode) {
        const QSignalBlocker quiet(m_voice);
        m_voice->setChecked(state.voiceMode);
    }
    m_mic->setVisible(state.voiceMode);
    if (state.voiceMode) {
        // The null pixmap test covers the first time voice mode is on: m_listeningShown starts
        // false, so a first State that is not listening would otherwise count as unchanged and
        // leave the label empty.
        if (m_mic->pixmap().isNull() || m_listeningShown != state.listening) {
            m_mic->setPixmap(state.listening ? SymbolIcon::pixmap(QStringLiteral("mic.fill"), 16, Palette::red())
                                             : SymbolIcon::pixmap(QStringLiteral("mic.slash"), 16, Palette::secondary()));
            m_listeningShown = state.listening;
        }
        if (state.voiceError.isEmpty())
            m_mic->setToolTip(QStringLiteral("Voice listening"));
        else
            m_mic->setToolTip(plainToolTip(state.voiceError));
    }

    // Accuracy is rounded to whole percent and the multiplier to one decimal: 86.4 gives "86%" and
    // 1.5 gives "×1.5".
    const QString values[] = {QString::number(state.score),
                              QString::number(state.best),
                              QString::number(state.streak),
                              QString::asprintf("%.0f%%", state.accuracyPct),
                              QString::asprintf("\u00d7%.1f", state.multiplier),
                              state.timecode.value_or(QString())};
    // The multiplier is tested before rounding, so exactly 1.0 hides MULT while 1.04 shows it as
    // "×1.0".
    const bool shown[] = {true, true, true, true, state.multiplier > 1.0, state.timecode.has_value()};
    for (qsizetype i = 0; i < m_stats.size(); ++i) {
        if (m_statValues[i]->text() != values[i])
            m_statValues[i]->setText(values[i]);
        m_stats[i]->setVisible(shown[i]);
    }
    m_history->setVisible(state.historyCount > 0);
    m_history->setText(QStringLiteral("History (%1)").arg(state.historyCount));
    m_finish->setEnabled(state.canFinish);
}

// Uses isHidden() rather than isVisible(), so the answer depends on what setState() chose and not
// on whether the window is on screen yet.
QString CallingToolbar::scoreBarText() const
{
    QStringList parts;
    for (qsizetype i = 0; i < m_stats.size(); ++i) {
        if (!m_stats[i]->isHidden())
            parts.append(kStatLabels[i] + QLatin1Char(' ') + m_statValues[i]->text());
    }
    return parts.join(QStringLiteral("  "));
}

// An unknown label gives an empty string. A hidden statistic still returns its current text, since
// setState() updates the values of hidden ones too; ask isStatShown() to tell the two apart.
QString CallingToolbar::statValue(const QString& label) const
{
    const qsizetype i = kStatLabels.indexOf(label);
    return i < 0 ? QString() : m_statValues[i]->text();
}

bool CallingToolbar::isStatShown(const QString& label) const
{
    const qsizetype i = kStatLabels.indexOf(label);
    return i >= 0 && !m_stats[i]->isHidden();
}

// Returns null when no push button below the toolbar has that name. "microphone" gives null as
// well, because that widget is a label.
QPushButton* CallingToolbar::button(const QString& objectName) const
{
    return findChild<QPushButton*>(objectName);
}

}  // namespace corvallet
