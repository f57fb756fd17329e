#include "ui/playback/PlaybackCuesTab.h"

#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Typography.h"
#include "ui/playback/PlaybackView.h"

#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

PlaybackCuesTab::PlaybackCuesTab(PlaybackView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("playbackCuesTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 0);
    column->setSpacing(6);
    m_picker = new SegmentedControl;
    m_picker->setObjectName(QStringLiteral("cueLanePicker"));
    column->addWidget(m_picker);
    m_lanes = new QStackedWidget;
    for (PlaybackCueLane lane : PlaybackScreenRules::allCueLanes()) {
        QWidget* content = view.links().makeCueLane ? view.links().makeCueLane(lane, view, m_lanes) : nullptr;
        if (!content) {
            auto* list = new QListWidget;
            list->setObjectName(QStringLiteral("cueLaneList") + PlaybackScreenRules::label(lane));
            list->setFont(Typography::monospacedDigitFont(12));
            list->setToolTip(PlaybackScreenRules::laneHelp(lane));
            connect(list, &QListWidget::itemActivated, this,
                    [this, lane, list](QListWidgetItem* item) { activateRow(lane, list->row(item)); });
            connect(list, &QListWidget::itemClicked, this,
                    [this, lane, list](QListWidgetItem* item) { activateRow(lane, list->row(item)); });
            content = list;
        }
        m_lanes->addWidget(content);
    }
    column->addWidget(m_lanes, 1);
    connect(m_picker, &SegmentedControl::activated, this, [this](int index) {
        if (index >= 0 && index < m_offered.size())
            m_view.setCueLane(m_offered[index]);
    });
    refresh();
}

QWidget* PlaybackCuesTab::laneContent(PlaybackCueLane lane) const
{
    return m_lanes->widget(PlaybackScreenRules::allCueLanes().indexOf(lane));
}

QListWidget* PlaybackCuesTab::laneList(PlaybackCueLane lane) const
{
    return qobject_cast<QListWidget*>(laneContent(lane));
}

void PlaybackCuesTab::refresh()
{
    const CueManager* cues = m_view.links().cueManager;
    if (!cues)
        return;
    const QList<PlaybackCueLane> offered =
        PlaybackScreenRules::availableCueLanes(m_view.loadedCues(), cues->cues(), cues->notes(), m_view.qlabNumberedOnly());
    if (offered != m_offered) {
        m_offered = offered;
        QList<SegmentedControl::Segment> segments;
        for (PlaybackCueLane lane : offered)
        {
            SegmentedControl::Segment segment;
            segment.title = PlaybackScreenRules::label(lane);
            segment.tag = QVariant(static_cast<int>(lane));
            segment.toolTip = PlaybackScreenRules::laneHelp(lane);
            segments.append(segment);
        }
        m_picker->setSegments(segments);
    }
    m_picker->setVisible(offered.size() > 1);
    const int shown = offered.indexOf(m_view.cueLane());
    if (shown >= 0 && m_picker->currentIndex() != shown)
        m_picker->setCurrentIndex(shown);
    m_lanes->setCurrentIndex(PlaybackScreenRules::allCueLanes().indexOf(m_view.cueLane()));
    fillList(m_view.cueLane());
}

void PlaybackCuesTab::fillList(PlaybackCueLane lane)
{
    QListWidget* list = laneList(lane);
    const CueManager* cues = m_view.links().cueManager;
    if (!list || !cues)
        return;
    QStringList rows;
    if (lane == PlaybackCueLane::cuepoints) {
        for (const NoteEvent& note : PlaybackScreenRules::cuepointNotes(cues->notes()))
            rows.append(PlaybackScreenRules::formatElapsedTime(note.videoTimestamp) + QStringLiteral("  ") + note.text);
    } else {
        for (const CueEvent& cue : PlaybackScreenRules::laneCues(lane, m_view.loadedCues(), cues->cues(), m_view.qlabNumberedOnly()))
            rows.append(PlaybackScreenRules::formatElapsedTime(cue.videoTimestamp) + QStringLiteral("  ") + cue.numberText()
                        + (cue.cueLabel.trimmed().isEmpty() ? QString() : QStringLiteral("  ") + cue.cueLabel.trimmed()));
    }
    QStringList current;
    for (int i = 0; i < list->count(); ++i)
        current.append(list->item(i)->text());
    if (current != rows) {
        list->clear();
        list->addItems(rows);
    }
}

void PlaybackCuesTab::activateRow(PlaybackCueLane lane, int row)
{
    CueManager* cues = m_view.links().cueManager;
    PlayerManager* player = m_view.links().player;
    if (!cues || !player || row < 0 || !m_view.isPlaybackReady())
        return;
    if (lane == PlaybackCueLane::cuepoints) {
        const QList<NoteEvent> points = PlaybackScreenRules::cuepointNotes(cues->notes());
        if (row < points.size())
            if (const std::optional<double> time = cues->cuepointVideoTime(points[row]))
                m_view.seekFromPanel(*time);
        return;
    }
    const QList<CueEvent> laneCues =
        PlaybackScreenRules::laneCues(lane, m_view.loadedCues(), cues->cues(), m_view.qlabNumberedOnly());
    if (row < laneCues.size()) {
        player->jumpToCue(laneCues[row]);
        m_view.setFocused();
    }
}

}  // namespace corvallet
