#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/ReportsPreferencesTab.h"

#include "appstate/AppState.h"
#include "overlays/OverlayLayoutLibrary.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/NDISendPreferencesTab.h"
#include "ui/preferences/CompanionPreferencesTab.h"
#include "ui/preferences/ControlCategoryTab.h"
#include "ui/preferences/NewFeatures.h"
#include "ui/preferences/TimecodePreferencesTab.h"
#include "ui/preferences/VideoPreferencesTab.h"

#include <algorithm>

#include <QHideEvent>
#include <QPointer>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kTimecode = QStringLiteral("Timecode");
const QString kVideo = QStringLiteral("Video");

}  // namespace

PreferencesWindow::PreferencesWindow(const Environment& env, QWidget* parent)
    : QWidget(parent, Qt::Window), m_env(env)
{
    setObjectName(QStringLiteral("preferencesWindow"));
    setWindowTitle(QStringLiteral("Settings"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::windowBackground());
    setPalette(palette);
    resize(700, 820);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_tabs = new SegmentedControl(this);
    m_tabs->setObjectName(QStringLiteral("preferencesTabs"));
    QList<SegmentedControl::Segment> segments{
        SegmentedControl::Segment{kTimecode, QStringLiteral("clock"), kTimecode, {}, true},
        SegmentedControl::Segment{ControlCategoryTab::categoryTitle(), ControlCategoryTab::categorySymbol(),
                                  ControlCategoryTab::categoryTitle(), {}, true},
        SegmentedControl::Segment{kVideo, QStringLiteral("video"), kVideo, {}, true}};
    // The NDI output needs its sender: an environment without one has no such tab.
    if (m_env.ndiSend)
        segments.append(SegmentedControl::Segment{NDISendPreferencesTab::tabTitle(), NDISendPreferencesTab::tabSymbol(),
                                                  NDISendPreferencesTab::tabTitle(), {}, true});
    // The device pages: media servers and audio consoles, each link on one card.
    if (MediaServersTab::hasLinks(m_env))
        segments.append(SegmentedControl::Segment{MediaServersTab::pageTitle(), MediaServersTab::pageSymbol(),
                                                  MediaServersTab::pageID(), {}, true});
    if (AudioConsolesCategoryTab::hasLinks(m_env))
        segments.append(SegmentedControl::Segment{AudioConsolesCategoryTab::pageTitle(), AudioConsolesCategoryTab::pageSymbol(),
                                                  AudioConsolesCategoryTab::pageID(), {}, true});
    // Stills and the automatic session report: shown with the application state.
    if (m_env.appState)
        segments.append(SegmentedControl::Segment{ReportsPreferencesTab::tabTitle(), ReportsPreferencesTab::tabSymbol(),
                                                  ReportsPreferencesTab::tabTitle(), {}, true});
    m_tabs->setSegments(segments);
    m_tabs->setEqualWidths(true);
    m_tabs->setFixedWidth(140 * int(segments.size()));
    auto* bar = new QVBoxLayout;
    bar->setContentsMargins(0, 12, 0, 12);
    bar->addWidget(m_tabs, 0, Qt::AlignHCenter);
    column->addLayout(bar);
    column->addWidget(new CardDivider(1.0, this));

    m_pages = new QStackedWidget(this);
    m_timecode = new TimecodePreferencesTab(m_env, m_pages);
    // Companion's tab in the Control category; its re-scan also reads the
    // variables the overlay layouts' texts name.
    ControlCategoryTab::Options control;
    if (m_env.companion && m_env.oscManager) {
        CompanionVariableLibrary::OverlayTexts overlayTexts;
        if (m_env.appState) {
            const QPointer<AppState> state(m_env.appState);
            overlayTexts = [state] {
                QStringList texts;
                if (!state)
                    return texts;
                for (const OverlayLayoutPreset& preset : state->overlayLayoutLibrary().presets)
                    for (const OverlayWidgetConfig& widget : preset.widgets)
                        texts.append(widget.customText);
                return texts;
            };
        }
        control.companion = [this, overlayTexts](QWidget* parent) -> QWidget* {
            return new CompanionPreferencesTab(m_env, overlayTexts, parent);
        };
    }
    m_control = new ControlCategoryTab(m_env, std::move(control), m_pages);
    m_pages->addWidget(m_timecode);
    m_pages->addWidget(m_control);
    m_video = new VideoPreferencesTab(m_env, m_pages);
    m_pages->addWidget(m_video);
    if (m_env.ndiSend) {
        m_ndiOutput = new NDISendPreferencesTab(m_env, m_pages);
        m_pages->addWidget(m_ndiOutput);
    }
    if (MediaServersTab::hasLinks(m_env)) {
        m_mediaServers = new MediaServersTab(m_env, m_pages);
        m_pages->addWidget(m_mediaServers);
    }
    if (AudioConsolesCategoryTab::hasLinks(m_env)) {
        m_audioConsoles = new AudioConsolesCategoryTab(m_env, m_pages);
        m_pages->addWidget(m_audioConsoles);
    }
    if (m_env.appState)
        m_pages->addWidget(new ReportsPreferencesTab(m_env, m_pages));
    column->addWidget(m_pages, 1);

    connect(m_tabs, &SegmentedControl::currentIndexChanged, m_pages, &QStackedWidget::setCurrentIndex);
    // A "NEW" mark goes once the user has left the tab that shows it.
    connect(m_tabs, &SegmentedControl::currentIndexChanged, this, [this] {
        if (!isVisible())
            return;
        markNewSettingsSeen(m_shownTab);
        m_shownTab = selectedTab();
    });
    m_tabs->setCurrentIndex(0);
    if (m_env.appState) {
        connect(m_env.appState, &AppState::preferencesTabChanged, this, [this] {
            if (isVisible())
                showRequestedTab();
        });
    }
}

void PreferencesWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showRequestedTab();
    m_shownTab = selectedTab();
}

void PreferencesWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        markNewSettingsSeen(m_shownTab);
}

void PreferencesWindow::markNewSettingsSeen(const QString& title)
{
    // The lighting consoles' page is the "Lighting" tab of the marks.
    const bool lighting = title == LightingConsolesTab::pageTitle();
    if (!title.isEmpty())
        NewFeatures::shared().markSeen(lighting ? LightingConsolesTab::pageID() : title);
}

void PreferencesWindow::showRequestedTab()
{
    AppState* state = m_env.appState;
    if (!state)
        return;
    const QString section = state->preferencesTab();
    if (section.isEmpty())
        return;
    // The lighting consoles' page picks its own section (pendingLightingTab).
    selectTab(section == LightingConsolesTab::pageID() ? LightingConsolesTab::pageTitle() : section);
    // Used up: showing the window again keeps the tab the user is on, and
    // the same request made again is a new one.
    state->setPreferencesTab(QString());
}

// The tabs hold a reference to m_env, which goes before the base class
// deletes its children: the tabs go first.
PreferencesWindow::~PreferencesWindow()
{
    delete m_pages;
}

QStringList PreferencesWindow::tabTitles() const
{
    QStringList titles;
    for (const SegmentedControl::Segment& segment : m_tabs->segments())
        titles.append(segment.title);
    return titles;
}

void PreferencesWindow::selectTab(const QString& title)
{
    const int index = m_tabs->indexOfTag(title);
    if (index >= 0)
        m_tabs->setCurrentIndex(index);
}

QString PreferencesWindow::selectedTab() const
{
    return m_tabs->currentTag().toString();
}

void PreferencesWindow::addTab(const QString& title, const QString& symbol, QWidget* page)
{
    insertTab(int(m_tabs->segments().size()), title, symbol, page);
}

void PreferencesWindow::insertTab(int index, const QString& title, const QString& symbol, QWidget* page)
{
    QList<SegmentedControl::Segment> segments = m_tabs->segments();
    index = std::clamp(index, 0, int(segments.size()));
    const int current = m_tabs->currentIndex();
    page->setParent(m_pages);
    m_pages->insertWidget(index, page);
    segments.insert(index, SegmentedControl::Segment{title, symbol, title, {}, true});
    m_tabs->setSegments(segments);
    m_tabs->setFixedWidth(140 * int(segments.size()));
    const int shown = current == 0 && index == 0 ? 0 : (current >= index ? current + 1 : current);
    m_tabs->setCurrentIndex(shown);
    m_pages->setCurrentIndex(shown);
}

}  // namespace corvallet
