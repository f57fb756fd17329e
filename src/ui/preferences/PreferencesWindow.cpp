#include "ui/preferences/PreferencesWindow.h"
#include "ui/preferences/ReportsPreferencesTab.h"

#include "appstate/AppState.h"
#include "overlays/OverlayLayoutLibrary.h"

#include "ui/kit/Palette.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/preferences/CardDivider.h"
#include "ui/preferences/DevicePreferencesPages.h"
#include "ui/preferences/NDISendPreferencesTab.h"
#include "ui/preferences/OSCControlPreferencesTab.h"
#include "ui/preferences/TimecodePreferencesTab.h"
#include "ui/preferences/ShowControlPreferencesTab.h"
#include "ui/preferences/TrackingPreferencesTab.h"
#include "ui/preferences/VideoPreferencesTab.h"

#include <algorithm>

#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kTimecode = QStringLiteral("Timecode");
const QString kRemoteControl = QStringLiteral("Remote Control");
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
        SegmentedControl::Segment{kRemoteControl, QStringLiteral("antenna.radiowaves.left.and.right"), kRemoteControl, {}, true},
        SegmentedControl::Segment{kVideo, QStringLiteral("video"), kVideo, {}, true}};
    // The NDI output needs its sender: an environment without one has no such tab.
    if (m_env.ndiSend)
        segments.append(SegmentedControl::Segment{NDISendPreferencesTab::tabTitle(), NDISendPreferencesTab::tabSymbol(),
                                                  NDISendPreferencesTab::tabTitle(), {}, true});
    // Position tracking: shown when the application has a receiver.
    if (m_env.psnManager || m_env.rttrpManager)
        segments.append(SegmentedControl::Segment{TrackingPreferencesTab::tabTitle(), TrackingPreferencesTab::tabSymbol(),
                                                  TrackingPreferencesTab::tabTitle(), {}, true});
    // The device pages: media servers and audio consoles, each link on one card.
    if (MediaServersTab::hasLinks(m_env))
        segments.append(SegmentedControl::Segment{MediaServersTab::pageTitle(), MediaServersTab::pageSymbol(),
                                                  MediaServersTab::pageID(), {}, true});
    if (AudioConsolesCategoryTab::hasLinks(m_env))
        segments.append(SegmentedControl::Segment{AudioConsolesCategoryTab::pageTitle(), AudioConsolesCategoryTab::pageSymbol(),
                                                  AudioConsolesCategoryTab::pageID(), {}, true});
    // The show-control links: shown when the application has them.
    if (ShowControlPreferencesTab::hasLinks(m_env))
        segments.append(SegmentedControl::Segment{ShowControlPreferencesTab::tabTitle(),
                                                  ShowControlPreferencesTab::tabSymbol(),
                                                  ShowControlPreferencesTab::tabTitle(), {}, true});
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
    m_remoteControl = new OSCControlPreferencesTab(m_env, m_pages);
    m_pages->addWidget(m_timecode);
    m_pages->addWidget(m_remoteControl);
    m_video = new VideoPreferencesTab(m_env, m_pages);
    m_pages->addWidget(m_video);
    if (m_env.ndiSend) {
        m_ndiOutput = new NDISendPreferencesTab(m_env, m_pages);
        m_pages->addWidget(m_ndiOutput);
    }
    if (m_env.psnManager || m_env.rttrpManager) {
        m_tracking = new TrackingPreferencesTab(m_env, m_pages);
        m_pages->addWidget(m_tracking);
    }
    if (MediaServersTab::hasLinks(m_env)) {
        m_mediaServers = new MediaServersTab(m_env, m_pages);
        m_pages->addWidget(m_mediaServers);
    }
    if (AudioConsolesCategoryTab::hasLinks(m_env)) {
        m_audioConsoles = new AudioConsolesCategoryTab(m_env, m_pages);
        m_pages->addWidget(m_audioConsoles);
    }
    if (ShowControlPreferencesTab::hasLinks(m_env)) {
        // Companion's re-scan also reads the variables the overlay layouts'
        // texts name.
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
        m_showControl = new ShowControlPreferencesTab(m_env, m_pages, {}, std::move(overlayTexts));
        m_pages->addWidget(m_showControl);
    }
    if (m_env.appState)
        m_pages->addWidget(new ReportsPreferencesTab(m_env, m_pages));
    column->addWidget(m_pages, 1);

    connect(m_tabs, &SegmentedControl::currentIndexChanged, m_pages, &QStackedWidget::setCurrentIndex);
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
}

void PreferencesWindow::showRequestedTab()
{
    AppState* state = m_env.appState;
    if (!state)
        return;
    const QString section = state->preferencesTab();
    if (section.isEmpty())
        return;
    // The tracking settings are the lighting section's tab of that name; this
    // window shows them as a tab of its own.
    if (section == QLatin1String("Lighting")) {
        const std::optional<QString> pending = state->pendingLightingTab();
        if (pending) {
            selectTab(*pending);
            state->setPendingLightingTab(std::nullopt);
        }
    } else {
        selectTab(section);
    }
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
