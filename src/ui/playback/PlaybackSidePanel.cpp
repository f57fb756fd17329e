/*
 * Puts a tab bar over a stack of pages, with the stage section below, and keeps all of them in
 * step with the view. The order of PlaybackScreenRules::allRightTabs() ties the parts together:
 * segments and pages are added in that order, so one index serves both. A click only sets the tab
 * on the view; refresh() then reads the view's tab and switches the bar and the stack.
 */
#include "ui/playback/PlaybackSidePanel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/playback/PlaybackCuesTab.h"
#include "ui/playback/PlaybackEventsTab.h"
#include "ui/playback/PlaybackNotesTab.h"
#include "ui/playback/PlaybackStageSection.h"
#include "ui/playback/PlaybackView.h"

#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// The Notes tab: a stand-in list when the links give one, else the screen's
// own notes panel over the application's services; none without either.
QWidget* sidePanelNotesTab(PlaybackView& view)
{
    const PlaybackLaneLinks& lanes = view.links().lanes;
    if (lanes.makeNotesPanel)
        return new PlaybackNotesTab(view, lanes.makeNotesPanel, lanes.updateNotesPanel);
    if (!lanes.notesPanel)
        return nullptr;
    // The services are copied so that the two callbacks below carry their own set and do not reach
    // back into the view's links when they run later.
    const PlaybackNotesPanelServices services = *lanes.notesPanel;
    // The callbacks may outlive the view; the guarded pointer then turns null, and they make no
    // panel and update nothing.
    const QPointer<PlaybackView> screen(&view);
    return new PlaybackNotesTab(
        view,
        [screen, services](const PlaybackNotesTabInputs& inputs, QWidget* parent) -> QWidget* {
            return screen ? makePlaybackNotesPanel(*screen, inputs, services, parent) : nullptr;
        },
        [screen](QWidget* panel, const PlaybackNotesTabInputs& inputs) {
            if (screen)
                updatePlaybackNotesPanel(*screen, panel, inputs);
        });
}

}  // namespace

PlaybackSidePanel::PlaybackSidePanel(PlaybackView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("playbackSidePanel"));
    auto* column = new QVBoxLayout(this);
    // The one pixel at the left stays free of child widgets for the hairline that paintEvent()
    // draws there.
    column->setContentsMargins(1, 8, 0, 0);
    column->setSpacing(0);
    m_tabs = new SegmentedControl;
    m_tabs->setObjectName(QStringLiteral("playbackTabBar"));
    for (PlaybackRightTab tab : PlaybackScreenRules::allRightTabs())
        m_tabs->addSegment(PlaybackScreenRules::label(tab), QVariant(static_cast<int>(tab)));
    m_tabs->setEqualWidths(true);
    column->addWidget(m_tabs);
    m_content = new QStackedWidget;
    for (PlaybackRightTab tab : PlaybackScreenRules::allRightTabs()) {
        // Content from the link wins for any tab. If it gives none, the cues, events and notes
        // tabs fall back to the built-in pages, and whatever is still empty gets a blank widget.
        // That last step matters: a skipped page would shift the later ones and break the match
        // between tab index and stack index.
        QWidget* content = view.links().makeTabContent ? view.links().makeTabContent(tab, view, m_content) : nullptr;
        if (!content && tab == PlaybackRightTab::cues)
            content = new PlaybackCuesTab(view);
        if (!content && tab == PlaybackRightTab::events)
            content = new PlaybackEventsTab(view);
        if (!content && tab == PlaybackRightTab::notes)
            content = sidePanelNotesTab(view);
        if (!content)
            content = new QWidget;
        content->setObjectName(QStringLiteral("playbackTab") + PlaybackScreenRules::label(tab));
        m_content->addWidget(content);
    }
    column->addWidget(m_content, 1);
    // Below the tabs: the stage of a take with tracking data.
    m_stage = new PlaybackStageSection(view);
    column->addWidget(m_stage);
    // value() returns the zero-valued tab for an index outside the list, where operator[] would be
    // out of bounds.
    connect(m_tabs, &SegmentedControl::activated, this,
            [this](int index) { m_view.setRightPanelTab(PlaybackScreenRules::allRightTabs().value(index)); });
    refresh();
}

QWidget* PlaybackSidePanel::tabContent(PlaybackRightTab tab) const
{
    // A tab missing from the list gives index -1, for which the stack returns null.
    return m_content->widget(PlaybackScreenRules::allRightTabs().indexOf(tab));
}

QWidget* PlaybackSidePanel::currentContent() const
{
    return m_content->currentWidget();
}

void PlaybackSidePanel::refresh()
{
    const int index = PlaybackScreenRules::allRightTabs().indexOf(m_view.rightPanelTab());
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    m_content->setCurrentIndex(index);
    // The casts yield null for pages of another type, such as those supplied by a link or left
    // blank, so these are not refreshed here. The cues page is refreshed even while another tab is
    // in front; events and notes only while theirs is chosen, so switching to them needs a
    // refresh() to bring them up to date.
    if (auto* cuesTab = qobject_cast<PlaybackCuesTab*>(tabContent(PlaybackRightTab::cues)))
        cuesTab->refresh();
    if (auto* eventsTab = qobject_cast<PlaybackEventsTab*>(tabContent(PlaybackRightTab::events));
        eventsTab && m_view.rightPanelTab() == PlaybackRightTab::events)
        eventsTab->refresh();
    if (auto* notesTab = qobject_cast<PlaybackNotesTab*>(tabContent(PlaybackRightTab::notes));
        notesTab && m_view.rightPanelTab() == PlaybackRightTab::notes)
        notesTab->refresh();
    m_stage->refresh();
    // The view decides the width; the conversion drops the fraction, so 320.7 becomes 320.
    setFixedWidth(int(m_view.sidePanelWidth()));
}

void PlaybackSidePanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::gray10());
    // Drawn after the background, which would otherwise cover it.
    painter.fillRect(QRect(0, 0, 1, height()), Palette::white10());
}

}  // namespace corvallet
