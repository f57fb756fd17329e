/*
 * Builds one row widget for each timecode source and keeps the rows in step with the network
 * timecode manager, which holds the priority order and the active source. Arrow clicks and drops
 * both end in setPriorityOrder(); neither moves a row directly. The signals of the manager, and of
 * the app state when there is one, lead through a RefreshCoalescer to refresh(), which reads
 * everything afresh and puts the rows in place. The environment must carry a network timecode
 * manager, while the app state may be null.
 */
#include "ui/preferences/SourcePriorityCard.h"

#include "appstate/AppState.h"
#include "timecode/NetworkTimecodeManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RefreshCoalescer.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/SourceChip.h"
#include "ui/preferences/SourcePriorityRow.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvallet {

SourcePriorityCard::SourcePriorityCard(Environment& env, QWidget* parent) : PreferenceCard(12, 12, parent), m_env(env)
{
    NetworkTimecodeManager* manager = m_env.networkTimecode;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* header = new QHBoxLayout;
    header->addWidget(PreferenceWidgets::title(QStringLiteral("Source Priority"), QStringLiteral("list.number"), Palette::primary()));
    header->addStretch(1);
    m_chip = new SourceChip(Typography::monospacedFont(10, Typography::Weight::Bold), QMargins(8, 3, 8, 3), this);
    m_chip->setObjectName(QStringLiteral("activeSourceChip"));
    header->addWidget(m_chip);
    column()->addLayout(header);

    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    // The rows are made once and kept in m_rows under the enum value of their source. They are not
    // in m_list yet; the refresh at the end of the constructor places them in the manager's order.
    for (TimecodeSource source : allCases<TimecodeSource>()) {
        auto* row = new SourcePriorityRow(source, this);
        row->setDropHandler([this](const QStringList& texts, int index) { return acceptPriorityDrop(texts, index); });
        connect(row, &SourcePriorityRow::moveRequested, this, &SourcePriorityCard::moveSource);
        m_rows.insert(static_cast<int>(source), row);
    }
    column()->addLayout(m_list);
    column()->addWidget(PreferenceWidgets::note(
        QStringLiteral("Corvallet uses the highest live source and falls back down the list. Drag a row or use the arrows to "
                       "change the order."),
        10, Palette::secondary()));
    column()->addWidget(PreferenceWidgets::note(
        QStringLiteral("Network sources introduce a small receive delay (typically <1 frame). Suitable for display and "
                       "monitoring; use LTC for recording sync."),
        10, Palette::secondary()));

    m_refresh = new RefreshCoalescer([this] { refresh(); }, this);
    // The braced list needs one common element type, so a signal fits here only if its signature
    // matches the others. Whatever refresh() reads from the manager needs its signal watched, or
    // the card goes on showing the old value.
    for (auto signal : {&NetworkTimecodeManager::priorityOrderChanged, &NetworkTimecodeManager::activeSourceChanged,
                        &NetworkTimecodeManager::sacnEnabledChanged, &NetworkTimecodeManager::sacnReceivingChanged,
                        &NetworkTimecodeManager::sacnListeningChanged, &NetworkTimecodeManager::sacnErrorChanged,
                        &NetworkTimecodeManager::artnetEnabledChanged, &NetworkTimecodeManager::artnetReceivingChanged,
                        &NetworkTimecodeManager::artnetListeningChanged, &NetworkTimecodeManager::artnetErrorChanged,
                        &NetworkTimecodeManager::mtcEnabledChanged, &NetworkTimecodeManager::mtcReceivingChanged,
                        &NetworkTimecodeManager::disguiseEnabledChanged, &NetworkTimecodeManager::disguiseReceivingChanged,
                        &NetworkTimecodeManager::ndiEnabledChanged, &NetworkTimecodeManager::ndiReceivingChanged,
                        &NetworkTimecodeManager::ndiNoteChanged})
        m_refresh->watch(manager, signal);
    if (m_env.appState) {
        m_refresh->watch(m_env.appState, &AppState::ltcStatusChanged);
        m_refresh->watch(m_env.appState, &AppState::isRecordingChanged);
    }
    m_refresh->refreshNow();
}

// Read from the layout rather than from m_rows, because a QHash keeps no order. A source without a
// place in the layout is left out.
QList<SourcePriorityRow*> SourcePriorityCard::rows() const
{
    QList<SourcePriorityRow*> shown;
    for (int i = 0; i < m_list->count(); ++i) {
        if (auto* row = qobject_cast<SourcePriorityRow*>(m_list->itemAt(i)->widget()))
            shown.append(row);
    }
    return shown;
}

void SourcePriorityCard::refresh()
{
    const NetworkTimecodeManager& manager = *m_env.networkTimecode;
    // Without an app state, LTC counts as having no signal and no take as recording, so the arrows
    // stay usable.
    const LTCStatus ltcStatus = m_env.appState ? m_env.appState->ltcStatus() : LTCStatus::noSignal;
    const bool recording = m_env.appState && m_env.appState->isRecording();
    const TimecodeSource active = manager.activeSource();
    m_chip->setText(rawValue(active));
    m_chip->setTint(TimecodePreferenceRules::sourceTint(active));

    const QList<TimecodeSource> order = manager.priorityOrder();
    // Rows keep their widgets; only their places change.
    for (int i = 0; i < order.size(); ++i) {
        SourcePriorityRow* row = m_rows.value(static_cast<int>(order[i]));
        if (!row)
            continue;
        // A row not yet in the layout has index -1, so the first pass inserts it. Places before i
        // are already settled: going from A, B, C to C, A, B, only C is taken out and put in at 0,
        // after which A and B are found at 1 and 2.
        if (m_list->indexOf(row) != i) {
            m_list->removeWidget(row);
            m_list->insertWidget(i, row);
        }
        const SourceState state = TimecodePreferenceRules::sourceState(order[i], manager);
        row->setState(i, static_cast<int>(order.size()), TimecodePreferenceRules::priorityStatusText(order[i], state, ltcStatus),
                      TimecodePreferenceRules::isLive(order[i], state, ltcStatus), order[i] == active, !recording);
    }
}

void SourcePriorityCard::moveSource(int index, int step)
{
    // An empty result leaves the order alone. Recording is not looked at here; refresh() disables
    // the arrows during a take instead.
    if (const auto moved = TimecodePreferenceRules::movedSource(m_env.networkTimecode->priorityOrder(), index, step))
        m_env.networkTimecode->setPriorityOrder(*moved);
}

bool SourcePriorityCard::acceptPriorityDrop(const QStringList& texts, int index)
{
    // Read again at the moment of the drop, since a take can start while a row is being dragged.
    const bool recording = m_env.appState && m_env.appState->isRecording();
    const auto moved = TimecodePreferenceRules::droppedSource(m_env.networkTimecode->priorityOrder(), texts, index, recording);
    if (!moved)
        return false;
    m_env.networkTimecode->setPriorityOrder(*moved);
    return true;
}

}  // namespace corvallet
