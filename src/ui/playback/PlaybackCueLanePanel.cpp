/*
 * Shows a lane's cues as rows and sends clicks, fire presses and menu choices out through the
 * callbacks in m_actions, each left out when unset. Data enters through setSetup(), which stores
 * the setup and the QLab progress and has rebuild() pass the cues to the RowList. The rows keep a
 * reference to the panel and read its setup, progress and actions when they update or are clicked,
 * so the panel's members must be stored before the rebuild. menuTitles(), triggerMenu() and
 * clickRow() reach the same actions by row index, without a mouse.
 */
#include "ui/playback/PlaybackCueLanePanel.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/RowList.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvallet {

// One cue's row: time, number, label, QLab progress, fire button.
class PlaybackCueLanePanel::Row : public QWidget {
public:
    // Builds the widgets only; the texts, the colours and the fire button's visibility come from
    // update().
    Row(PlaybackCueLanePanel& panel, const CueEvent& cue) : m_panel(panel), m_cue(cue)
    {
        setObjectName(QStringLiteral("cueLaneRow"));
        // Makes Qt repaint the row when the pointer enters or leaves, which the hover tint in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 5, 8, 5);
        row->setSpacing(10);
        m_time = new PlainLabel;
        m_time->setFont(Typography::monospacedDigitFont(11));
        m_time->setFixedWidth(64);
        m_number = new PlainLabel;
        m_number->setObjectName(QStringLiteral("cueLaneNumber"));
        m_number->setFont(Typography::monospacedFont(13, Typography::Weight::Semibold));
        m_number->setMinimumWidth(34);
        m_label = new PlainLabel;
        m_label->setFont(Typography::systemFont(12));
        // An explicit minimum overrides the label's own, so a long label can shrink to 20 pixels
        // instead of widening the row.
        m_label->setMinimumWidth(20);
        m_progress = new PlainLabel;
        m_progress->setFont(Typography::monospacedDigitFont(10));
        m_fire = new QToolButton;
        m_fire->setObjectName(QStringLiteral("cueLaneFire"));
        m_fire->setAutoRaise(true);
        m_fire->setIcon(SymbolIcon::icon(QStringLiteral("bolt.fill"), Palette::accentBlue()));
        m_fire->setIconSize(QSize(12, 12));
        QObject::connect(m_fire, &QToolButton::clicked, this, [this] {
            // Asked again at the click, so the press follows the setup the panel holds now.
            const PlaybackCueLaneSetup::Fire fire = m_panel.m_setup.fireFor(m_cue);
            if (fire != PlaybackCueLaneSetup::Fire::none && m_panel.m_actions.onFire)
                m_panel.m_actions.onFire(fire, m_cue);
        });
        row->addWidget(m_time);
        row->addWidget(m_number);
        row->addWidget(m_label, 1);
        row->addWidget(m_progress);
        row->addWidget(m_fire);
    }

    // Brings a row up to date with its cue and with the panel's current setup and progress. It
    // hides QWidget::update(), so a plain repaint has to be asked for as QWidget::update().
    void update(const CueEvent& cue)
    {
        m_cue = cue;
        const PlaybackCueLaneSetup& setup = m_panel.m_setup;
        m_time->setText(PlaybackScreenRules::formatElapsedTime(cue.videoTimestamp));
        m_number->setText(cue.numberText());
        m_label->setText(cue.cleanLabel());
        m_label->setToolTip(plainToolTip(cue.displayTitle()));
        const PlaybackCueLaneSetup::Fire fire = setup.fireFor(cue);
        m_fire->setVisible(fire != PlaybackCueLaneSetup::Fire::none);
        m_fire->setToolTip(plainToolTip(PlaybackCueLaneSetup::fireHelp(fire, cue)));
        std::optional<double> progress;
        // Progress needs all of these: a lane that shows it, a QLab cue with a unique ID, and an
        // entry for that ID. Otherwise the value is empty, and both the percentage and the bar
        // disappear.
        if (setup.showsQLabProgress && cue.source == CueSource::qlab && cue.uniqueID)
            if (m_panel.m_progress.contains(*cue.uniqueID))
                progress = m_panel.m_progress.value(*cue.uniqueID);
        m_progressValue = progress;
        m_progress->setVisible(progress.has_value());
        // Clamped, then rounded: 0.426 shows as 43% and 1.3 as 100%.
        if (progress)
            m_progress->setText(QString::number(int(std::lround(std::clamp(*progress, 0.0, 1.0) * 100)))
                                + QStringLiteral("%"));
        // Also schedules the repaint that draws the new progress bar, so it comes after
        // m_progressValue is set.
        setActive(setup.scrollTargetID && *setup.scrollTargetID == cue.id);
    }

    void setActive(bool active)
    {
        m_active = active;
        const QColor text = active ? Palette::white92() : Palette::white62();
        // The number is left out of this loop because it has colours of its own: accent blue when
        // active, otherwise the brighter white.
        for (QLabel* label : {m_time, m_label, m_progress}) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, text);
            label->setPalette(palette);
        }
        QPalette palette = m_number->palette();
        palette.setColor(QPalette::WindowText, active ? Palette::accentBlue() : Palette::white92());
        m_number->setPalette(palette);
        QWidget::update();
    }

    QToolButton* fire() const { return m_fire; }
    const CueEvent& cue() const { return m_cue; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The highlight of the current cue wins over the hover tint; the two are never painted
        // together.
        if (m_active)
            painter.fillRect(rect(), Palette::withOpacity(Palette::accentBlue(), 0.2));
        else if (underMouse())
            painter.fillRect(rect(), Palette::withOpacity(Qt::white, 0.05));
        // A running QLab cue fills its row from the left as it plays.
        if (m_progressValue) {
            // Only a strip two pixels high along the bottom edge is filled. In a row 300 wide and
            // 40 high, progress 0.25 gives a bar 75 wide starting at height 38.
            QRectF bar = rect();
            bar.setTop(bar.bottom() - 2);
            bar.setWidth(bar.width() * std::clamp(*m_progressValue, 0.0, 1.0));
            painter.fillRect(bar, Palette::green());
        }
    }
    // A release outside the row does not jump, so a press can be abandoned by dragging away.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_panel.m_actions.onJump)
            m_panel.m_actions.onJump(m_cue);
    }
    // The entries are built each time the menu opens, so they match the setup of that moment.
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        for (const MenuEntry& entry : m_panel.menuFor(m_cue))
            menu.addAction(plainButtonText(entry.title), this, entry.run);
        menu.exec(event->globalPos());
    }

private:
    PlaybackCueLanePanel& m_panel;
    CueEvent m_cue;
    QLabel* m_time = nullptr;
    QLabel* m_number = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_progress = nullptr;
    QToolButton* m_fire = nullptr;
    std::optional<double> m_progressValue;
    bool m_active = false;
};

PlaybackCueLanePanel::PlaybackCueLanePanel(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("playbackCueLanePanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_rows = new RowList;
    m_rows->setSpacing(0);
    auto* empty = new PlainLabel(QStringLiteral("No cues in this lane"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setFont(Typography::systemFont(11));
    m_rows->setEmptyView(empty);
    column->addWidget(m_rows);
}

// Takes a new setup and progress, and does nothing when both equal the stored ones. A change of
// progress alone also goes through rebuild().
void PlaybackCueLanePanel::setSetup(const PlaybackCueLaneSetup& setup, const QHash<QString, double>& qlabProgress)
{
    // The first call counts as a change even if its setup equals the default one.
    const bool changed = !m_hasSetup || !(setup == m_setup) || qlabProgress != m_progress;
    // Has to be worked out before m_setup is overwritten below.
    const bool targetMoved = !m_hasSetup || setup.scrollTargetID != m_setup.scrollTargetID;
    if (!changed)
        return;
    m_hasSetup = true;
    m_setup = setup;
    m_progress = qlabProgress;
    rebuild();
    // Scrolls after the rebuild, since the target may be a new row, and only when the target
    // moved. Progress going from 0.40 to 0.41 therefore leaves the user's scroll position alone.
    if (targetMoved && m_setup.scrollTargetID)
        m_rows->scrollTo(m_setup.scrollTargetID->toString(QUuid::WithoutBraces), RowList::Anchor::Center);
}

void PlaybackCueLanePanel::rebuild()
{
    ++m_rebuilds;
    // The key is the cue's ID without braces, the same form setSetup() gives to scrollTo(); the
    // two must stay alike. The cast in the updater holds because the factory makes nothing but Row
    // widgets.
    m_rows->setItems(
        m_setup.cues, [](const CueEvent& cue) { return cue.id.toString(QUuid::WithoutBraces); },
        [this](const CueEvent& cue) -> QWidget* { return new Row(*this, cue); },
        [](QWidget* row, const CueEvent& cue) { static_cast<Row*>(row)->update(cue); });
}

int PlaybackCueLanePanel::rowCount() const
{
    return m_rows->count();
}

QWidget* PlaybackCueLanePanel::rowWidget(int row) const
{
    return m_rows->rowAt(row);
}

// Tests isHidden() rather than isVisible(), which would also be false while the panel itself is
// not on screen.
QToolButton* PlaybackCueLanePanel::fireButton(int row) const
{
    auto* widget = static_cast<Row*>(m_rows->rowAt(row));
    return widget && !widget->fire()->isHidden() ? widget->fire() : nullptr;
}

// Offers an entry only where its callback is set and the setup allows it. The entries hold their
// own copy of the cue, so they do not depend on the row that asked for them.
QList<PlaybackCueLanePanel::MenuEntry> PlaybackCueLanePanel::menuFor(const CueEvent& cue) const
{
    QList<MenuEntry> entries;
    if (m_actions.onJump)
        entries.append({QStringLiteral("Jump to Cue"), [this, cue] { m_actions.onJump(cue); }});
    // Fixed when the menu is built, so the entry fires what was on offer then; the row's button
    // asks at the click instead.
    const PlaybackCueLaneSetup::Fire fire = m_setup.fireFor(cue);
    if (fire != PlaybackCueLaneSetup::Fire::none && m_actions.onFire)
        entries.append({QStringLiteral("Fire Now"), [this, fire, cue] { m_actions.onFire(fire, cue); }});
    if (m_setup.canExportCues && m_actions.onExportClip)
        entries.append({QStringLiteral("Export Clip\u2026"), [this, cue] { m_actions.onExportClip(cue); }});
    if (m_setup.offersWaveformRebuild && m_actions.onRegenerateWaveform)
        entries.append({QStringLiteral("Rebuild Waveform"), [this] { m_actions.onRegenerateWaveform(); }});
    return entries;
}

// The index counts the setup's cues; one out of range gives an empty list.
QStringList PlaybackCueLanePanel::menuTitles(int row) const
{
    QStringList titles;
    if (row < 0 || row >= m_setup.cues.size())
        return titles;
    for (const MenuEntry& entry : menuFor(m_setup.cues[row]))
        titles.append(entry.title);
    return titles;
}

// Matches the full title, including the ellipsis of the export entry. A title the row does not
// offer now does nothing.
void PlaybackCueLanePanel::triggerMenu(int row, const QString& title)
{
    if (row < 0 || row >= m_setup.cues.size())
        return;
    for (const MenuEntry& entry : menuFor(m_setup.cues[row]))
        if (entry.title == title)
            entry.run();
}

// Does what a left click on the row does; an index out of range is ignored.
void PlaybackCueLanePanel::clickRow(int row)
{
    if (row >= 0 && row < m_setup.cues.size() && m_actions.onJump)
        m_actions.onJump(m_setup.cues[row]);
}

}  // namespace corvallet
