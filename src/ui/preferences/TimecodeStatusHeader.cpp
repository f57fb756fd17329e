/*
 * Shows the state of the timecode input in a card of three rows: timecode with source chip, lock
 * word with frame rate, and the failover summary. The constructor creates the labels without their
 * live text and registers the signals that call for an update. refresh() then reads everything
 * anew from the manager, the clock and AppState, so no signal has to carry a value. One colour,
 * worked out first, ties the dot, timecode, outline and lock word together.
 */
#include "ui/preferences/TimecodeStatusHeader.h"

#include "appstate/AppState.h"
#include "appstate/TimecodeClock.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourceChip.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

// The network manager must be set, as it is watched and read without a check. The clock and
// AppState may both be absent.
TimecodeStatusHeader::TimecodeStatusHeader(Environment& env, QWidget* parent) : PreferenceCard(14, 10, parent), m_env(env)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* first = new QHBoxLayout;
    first->setSpacing(10);
    m_dot = new StatusDot(10, this);
    m_dot->setGlow(0.8, 4);
    first->addWidget(m_dot);
    m_timecode = PreferenceWidgets::label(QString(), Typography::monospacedFont(30, Typography::Weight::Bold), Palette::primary(), this);
    m_timecode->setObjectName(QStringLiteral("currentTimecode"));
    first->addWidget(m_timecode);
    first->addStretch(1);
    m_chip = new SourceChip(Typography::monospacedFont(10, Typography::Weight::Bold), QMargins(8, 3, 8, 3), this);
    m_chip->setObjectName(QStringLiteral("activeSourceChip"));
    first->addWidget(m_chip);
    column()->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    m_lockWord = PreferenceWidgets::label(QString(), Typography::monospacedFont(11, Typography::Weight::Semibold), Palette::primary(), this);
    m_lockWord->setObjectName(QStringLiteral("lockWord"));
    m_fpsDot = PreferenceWidgets::label(QStringLiteral("·"), Typography::systemFont(11), Palette::tertiary(), this);
    m_fps = PreferenceWidgets::label(QString(), Typography::monospacedFont(11), Palette::secondary(), this);
    m_fps->setObjectName(QStringLiteral("fps"));
    second->addWidget(m_lockWord);
    second->addWidget(m_fpsDot);
    second->addWidget(m_fps);
    second->addStretch(1);
    column()->addLayout(second);

    m_summary = PreferenceWidgets::label(QString(), Typography::systemFont(11), Palette::secondary(), this);
    m_summary->setObjectName(QStringLiteral("failoverSummary"));
    column()->addWidget(m_summary);

    // A clock given by the environment takes precedence over the one inside AppState. refresh()
    // makes the same choice, and the two must agree, or the header would show one clock while
    // following the signals of another.
    TimecodeClock* clock = m_env.timecodeClock ? m_env.timecodeClock : (m_env.appState ? &m_env.appState->timecodeClock() : nullptr);
    // The watched signals share one refresh callback, since a change in any of them can affect
    // several parts of the card.
    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    if (clock)
        m_refresh->watch(clock, &TimecodeClock::currentLTCChanged);
    m_refresh->watch(m_env.networkTimecode, &NetworkTimecodeManager::activeSourceChanged);
    m_refresh->watch(m_env.networkTimecode, &NetworkTimecodeManager::failoverSummaryChanged);
    if (m_env.appState) {
        m_refresh->watch(m_env.appState, &AppState::ltcStatusChanged);
        m_refresh->watch(m_env.appState, &AppState::detectedFpsChanged);
    }
    // Comes last because refresh() writes to all the widgets made above; it fills them before the
    // first signal arrives.
    m_refresh->refreshNow();
}

QString TimecodeStatusHeader::timecodeText() const
{
    return m_timecode->text();
}

void TimecodeStatusHeader::refresh()
{
    const NetworkTimecodeManager& manager = *m_env.networkTimecode;
    // Without AppState the header reads as having no LTC signal.
    const LTCStatus ltcStatus = m_env.appState ? m_env.appState->ltcStatus() : LTCStatus::noSignal;
    const TimecodeSource active = manager.activeSource();
    // Kept in a member so that headerColor() reports the colour last drawn. It depends on both
    // inputs: a change of LTC status recolours the header only while LTC is followed.
    m_color = TimecodePreferenceRules::headerStatusColor(active, ltcStatus);

    TimecodeClock* clock = m_env.timecodeClock ? m_env.timecodeClock : (m_env.appState ? &m_env.appState->timecodeClock() : nullptr);
    m_dot->setColor(m_color);
    // The dashes stand in only when there is no clock at all; otherwise the clock's text is shown
    // as it is.
    m_timecode->setText(clock ? clock->currentLTC() : QStringLiteral("--:--:--:--"));
    PreferenceWidgets::setTextColor(m_timecode, m_color);
    m_chip->setText(rawValue(active));
    // The chip takes the tint of the source itself, so while LTC is followed it can differ from
    // the lock colour of the timecode beside it.
    m_chip->setTint(TimecodePreferenceRules::sourceTint(active));
    setOutline(Palette::withOpacity(m_color, 0.18));

    m_lockWord->setText(TimecodePreferenceRules::ltcLockWord(ltcStatus));
    PreferenceWidgets::setTextColor(m_lockWord, Palette::withOpacity(m_color, 0.9));
    // The rate is optional. The separating dot is hidden along with it, so the lock word is not
    // left with a trailing dot; a rate of 25 reads "25.00 fps".
    const std::optional<double> fps = m_env.appState ? m_env.appState->detectedFps() : std::nullopt;
    m_fpsDot->setVisible(fps.has_value());
    m_fps->setVisible(fps.has_value());
    m_fps->setText(fps ? TimecodePreferenceRules::fpsText(*fps) : QString());

    m_summary->setText(manager.failoverSummary());
    // An empty summary hides its label, so the row takes no room in the card.
    m_summary->setVisible(!manager.failoverSummary().isEmpty());
}

}  // namespace corvallet
