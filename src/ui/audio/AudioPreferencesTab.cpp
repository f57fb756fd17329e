/*
 * Builds the audio settings as a bar of sub tabs above a scroll area that holds one page at a
 * time. Switching the sub tab discards the old page and builds the other from scratch, so whatever
 * must outlast a switch lives in the audio setup or in the tab, such as the factories for extra
 * input sections. The Input page updates its lock banner and routing warnings from signals. The
 * tab also compares tracks, buses and matrix with its last copies and marks the project as changed
 * when they differ while it is visible.
 */
#include "ui/audio/AudioPreferencesTab.h"

#include "appstate/AppState.h"
#include "audio/AudioSetupManager.h"
#include "project/ProjectManager.h"
#include "ui/audio/AudioCommonSettings.h"
#include "ui/audio/AudioMonitorSection.h"
#include "ui/audio/DSPFilterSection.h"
#include "ui/audio/AudioOutputMatrixSection.h"
#include "ui/audio/InputTrackTable.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvallet {

namespace {

QLabel* tabLabel(const QString& text, qreal size, const QColor& colour, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Typography::systemFont(size));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(colour)));
    return label;
}

// Both pages get their margins and spacing here, so they do not jump when the sub tab changes.
QVBoxLayout* audioPageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return layout;
}

}  // namespace

AudioInputTab::AudioInputTab(AudioSetupManager& audioSetup, AppState& appState, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_audio(audioSetup), m_appState(appState)
{
    setObjectName(QStringLiteral("audioInputPage"));
    QVBoxLayout* layout = audioPageLayout(this);

    m_lock = new QFrame(this);
    m_lock->setObjectName(QStringLiteral("inputLockBanner"));
    m_lock->setStyleSheet(QStringLiteral("#inputLockBanner { background: %1; border-radius: 6px; }")
                              .arg(Palette::cssRgba(Palette::withOpacity(Palette::accentBlue(), 0.08))));
    auto* lockRow = new QHBoxLayout(m_lock);
    lockRow->setContentsMargins(12, 8, 12, 8);
    lockRow->setSpacing(6);
    auto* lockIcon = new PlainLabel(m_lock);
    lockIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("lock.fill"), 12, Palette::accentBlue()));
    lockRow->addWidget(lockIcon);
    lockRow->addWidget(tabLabel(QStringLiteral("Input routing is locked while recording, stop to change devices or "
                                                 "channels."),
                                  11, Palette::accentBlue(), m_lock),
                       1);
    layout->addWidget(m_lock);

    m_warnings = new QWidget(this);
    m_warningsLayout = new QVBoxLayout(m_warnings);
    m_warningsLayout->setContentsMargins(0, 0, 0, 0);
    m_warningsLayout->setSpacing(4);
    layout->addWidget(m_warnings);
    m_table = new InputTrackTable(m_audio, m_appState, this);
    layout->addWidget(m_table);
    m_dsp = new DSPFilterSection(m_audio, this);
    layout->addWidget(m_dsp);
    // Adds a line at the current end of the layout, so where it is called decides where the line
    // stands.
    auto divider = [this, layout] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::cssRgba(Palette::separator())));
        layout->addWidget(line);
    };
    divider();
    m_monitor = new AudioMonitorSection(m_audio, this);
    layout->addWidget(m_monitor);
    divider();
    m_common = new AudioCommonSettings(m_audio, m_appState, defaults, this);
    layout->addWidget(m_common);

    // All three lead to the same refresh: recording drives the banner, while the warning lines are
    // made of both the warnings and the track names, so a renamed track needs new lines too.
    connect(&m_appState, &AppState::isRecordingChanged, this, &AudioInputTab::refresh);
    connect(&m_audio, &AudioSetupManager::routingWarningsChanged, this, &AudioInputTab::refresh);
    connect(&m_audio, &AudioSetupManager::tracksChanged, this, &AudioInputTab::refresh);
    refresh();
}

// Reads the lines back from the labels on screen, found by object name at any depth. refresh()
// compares with this instead of keeping a second list that could drift from the rows.
QStringList AudioInputTab::shownWarnings() const
{
    QStringList lines;
    for (const QLabel* label : m_warnings->findChildren<QLabel*>(QStringLiteral("routingWarningText")))
        lines.append(label->text());
    return lines;
}

// Walks the tracks rather than the hash, whose order is not defined, so the lines stand in track
// order. A warning for an id that no track has is dropped. A track "Boom" with the warning "No
// device" gives "Boom: No device".
void AudioInputTab::refresh()
{
    m_lock->setVisible(m_appState.isRecording());
    const QHash<QUuid, QString> warnings = m_audio.routingWarnings();
    QStringList lines;
    for (const AudioTrack& track : m_audio.tracks())
        if (const auto found = warnings.constFind(track.id); found != warnings.constEnd())
            lines.append(track.name + QStringLiteral(": ") + *found);
    // Equal lines keep their rows, as tracks can change often without touching a warning. The
    // visibility is still set here: on the first call both lists may be empty, and the container
    // has to be hidden then.
    if (lines == shownWarnings()) {
        m_warnings->setVisible(!lines.isEmpty());
        return;
    }
    // takeAt() hands over the layout item, and the item does not own its widget, so both are
    // deleted. Deleting at once, not later, also keeps old labels from being found by
    // shownWarnings().
    while (QLayoutItem* item = m_warningsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& line : lines) {
        auto* row = new QFrame(m_warnings);
        row->setObjectName(QStringLiteral("routingWarningRow"));
        row->setStyleSheet(QStringLiteral("#routingWarningRow { background: %1; border: 1px solid %2; border-radius: 6px; }")
                               .arg(Palette::cssRgba(Palette::withOpacity(Palette::yellow(), 0.08)),
                                    Palette::cssRgba(Palette::withOpacity(Palette::yellow(), 0.25))));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(10, 6, 10, 6);
        rowLayout->setSpacing(8);
        auto* icon = new PlainLabel(row);
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, Palette::yellow()));
        rowLayout->addWidget(icon);
        QLabel* text = tabLabel(line, 10, Palette::yellow(), row);
        // shownWarnings() finds the label by this name. Without it the comparison above would see
        // no lines and rebuild the rows each time.
        text->setObjectName(QStringLiteral("routingWarningText"));
        rowLayout->addWidget(text, 1);
        m_warningsLayout->addWidget(row);
    }
    m_warnings->setVisible(!lines.isEmpty());
}

AudioOutputTab::AudioOutputTab(AudioSetupManager& audioSetup, AppState& appState, UserDefaults& defaults,
                               PlayerManager* player, QWidget* parent)
    : QWidget(parent),
      m_outputs(new AudioOutputMatrixSection(audioSetup, player, this)),
      m_common(new AudioCommonSettings(audioSetup, appState, defaults, this))
{
    setObjectName(QStringLiteral("audioOutputPage"));
    QVBoxLayout* layout = audioPageLayout(this);
    layout->addWidget(m_outputs);
    layout->addWidget(m_common);
}

AudioPreferencesTab::AudioPreferencesTab(AudioSetupManager& audioSetup, ProjectManager& projectManager,
                                         AppState& appState, UserDefaults& defaults, PlayerManager* player,
                                         QWidget* parent)
    : QWidget(parent),
      m_audio(audioSetup),
      m_project(projectManager),
      m_appState(appState),
      m_defaults(defaults),
      m_player(player)
{
    setObjectName(QStringLiteral("audioPreferencesTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("audioSubTabBar"));
    bar->setStyleSheet(QStringLiteral("#audioSubTabBar { border-bottom: 1px solid %1; }")
                           .arg(Palette::cssRgba(Palette::withOpacity(Palette::white(), 0.08))));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 0);
    row->setSpacing(0);
    // The buttons are appended in the order of subTabs(), which subTabButton() relies on to find
    // one by its index.
    for (const QString& subTab : subTabs()) {
        auto* button = new QPushButton(subTab, bar);
        button->setObjectName(QStringLiteral("audioSubTab") + subTab);
        button->setFlat(true);
        // The name is captured by value, because the loop's reference is gone by the time of the
        // click.
        connect(button, &QPushButton::clicked, this, [this, subTab] { selectSubTab(subTab); });
        row->addWidget(button);
        m_buttons.append(button);
    }
    row->addStretch(1);
    m_continuity = new QCheckBox(QStringLiteral("Show phone and tablet mics"), bar);
    m_continuity->setObjectName(QStringLiteral("includeContinuityDevices"));
    m_continuity->setFont(Typography::systemFont(11));
    m_continuity->setToolTip(QStringLiteral("Show the microphones of phones and tablets linked to this computer (slower device list)"));
    m_continuity->setChecked(m_audio.includeContinuityDevices());
    connect(m_continuity, &QCheckBox::toggled, this, [this](bool on) { m_audio.setIncludeContinuityDevices(on); });
    connect(&m_audio, &AudioSetupManager::includeContinuityDevicesChanged, this, [this] {
        // setChecked() emits toggled as well, so without the block a change coming from the setup
        // would be written straight back to it.
        const QSignalBlocker block(m_continuity);
        m_continuity->setChecked(m_audio.includeContinuityDevices());
    });
    row->addWidget(m_continuity);
    row->addSpacing(12);
    m_refresh = new QPushButton(SymbolIcon::icon(QStringLiteral("arrow.clockwise"), Palette::secondary()),
                                QStringLiteral("Refresh"), bar);
    m_refresh->setObjectName(QStringLiteral("refreshAudioDevices"));
    m_refresh->setFlat(true);
    m_refresh->setFont(Typography::systemFont(11));
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_audio.refreshDevices(); });
    row->addWidget(m_refresh);
    row->addSpacing(12);
    layout->addWidget(bar);

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_scroll, 1);

    // The copies are taken before the signals are connected, so that the first signal is measured
    // against the state at the start and not against empty lists, which would look like an edit.
    m_tracks = m_audio.tracks();
    m_buses = m_audio.outputBuses();
    m_matrix = m_audio.outputMatrix();
    connect(&m_audio, &AudioSetupManager::tracksChanged, this, &AudioPreferencesTab::markChanged);
    connect(&m_audio, &AudioSetupManager::outputBusesChanged, this, &AudioPreferencesTab::markChanged);
    connect(&m_audio, &AudioSetupManager::outputMatrixChanged, this, &AudioPreferencesTab::markChanged);
    // Last, since it styles the buttons and fills the scroll area made above.
    showPage();
}

// Null for a name that is not a sub tab.
QPushButton* AudioPreferencesTab::subTabButton(const QString& subTab) const
{
    const int index = int(subTabs().indexOf(subTab));
    return index < 0 ? nullptr : m_buttons.at(index);
}

// Choosing the current sub tab again does nothing, so its page keeps its scroll position and other
// view state instead of being rebuilt.
void AudioPreferencesTab::selectSubTab(const QString& subTab)
{
    if (subTab == m_selected)
        return;
    m_selected = subTab;
    showPage();
}

void AudioPreferencesTab::styleButtons()
{
    for (QPushButton* button : m_buttons) {
        // Any selection other than "Output" lights the Input button, the same rule by which
        // showPage() picks the page. Keep the two in step.
        const bool selected = button->text() == m_selected ||
                              (button->text() == QStringLiteral("Input") && m_selected != QStringLiteral("Output"));
        button->setFont(Typography::systemFont(12, selected ? Typography::Weight::Semibold : Typography::Weight::Regular));
        button->setProperty("selected", selected);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: none; padding: 8px 14px; }")
                .arg(Palette::cssRgba(selected ? Palette::accent() : Palette::secondary()),
                     selected ? Palette::cssRgba(Palette::withOpacity(Palette::accent(), 0.12)) : QStringLiteral("transparent")));
    }
}

// Appends below everything already on the page, including the common settings. The page becomes
// the parent and so deletes the section along with itself.
void AudioInputTab::addSection(QWidget* section)
{
    section->setParent(this);
    layout()->addWidget(section);
}

// The factory is kept, not the widget, because the Input page is built anew at each visit and
// needs a fresh section each time. If that page is showing now, the section is added at once. The
// check of the selection matters as well: after a switch to Output the old Input page may still be
// waiting for its deletion.
void AudioPreferencesTab::addInputSection(SectionFactory factory)
{
    m_inputSections.append(std::move(factory));
    if (m_input && m_selected != QStringLiteral("Output"))
        m_input->addSection(m_inputSections.last()(m_input));
}

void AudioPreferencesTab::showPage()
{
    styleButtons();
    // The page left goes with whatever view state it held.
    if (QWidget* old = m_scroll->takeWidget())
        old->deleteLater();
    if (m_selected == QStringLiteral("Output")) {
        m_output = new AudioOutputTab(m_audio, m_appState, m_defaults, m_player, m_scroll);
        m_scroll->setWidget(m_output);
    } else {
        m_input = new AudioInputTab(m_audio, m_appState, m_defaults, m_scroll);
        // Sections registered earlier are made again in the order they were added, before the page
        // goes into the scroll area.
        for (const SectionFactory& make : m_inputSections)
            m_input->addSection(make(m_input));
        m_scroll->setWidget(m_input);
    }
}

// The device list is read anew each time the tab appears, so devices plugged in while it was
// hidden turn up without a click on Refresh.
void AudioPreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_audio.refreshDevices();
}

// Hiding goes back to the first sub tab, so the tab opens there next time. If another one was
// selected, its page is discarded here and the first one is built while hidden.
void AudioPreferencesTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    selectSubTab(subTabs().first());
}

// A signal alone is no proof of an edit, so the values are compared with the last copies. The
// copies move on even while the tab is hidden: a track changed by loading a project then becomes
// the new baseline, and a later signal without a real difference does not mark the project as
// changed.
void AudioPreferencesTab::markChanged()
{
    const QList<AudioTrack> tracks = m_audio.tracks();
    const QList<OutputBus> buses = m_audio.outputBuses();
    const QList<QList<bool>> matrix = m_audio.outputMatrix();
    const bool changed = tracks != m_tracks || buses != m_buses || matrix != m_matrix;
    m_tracks = tracks;
    m_buses = buses;
    m_matrix = matrix;
    if (changed && isVisible())
        m_project.setIsDirty(true);
}

}  // namespace corvallet
