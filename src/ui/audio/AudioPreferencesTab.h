#pragma once

#include "audio/OutputBus.h"
#include "audio/AudioTrack.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace corvallet {

class AppState;
class AudioCommonSettings;
class AudioMonitorSection;
class DSPFilterSection;
class UserDefaults;
class AudioOutputMatrixSection;
class AudioSetupManager;
class InputTrackTable;
class PlayerManager;
class ProjectManager;

// The Input page of the audio tab: the recording lock banner, the routing
// warnings of the input tracks and their table, the tracks' processing, the
// monitor output between two dividers, then the settings common to both
// pages.
class AudioInputTab : public QWidget {
    Q_OBJECT

public:
    AudioInputTab(AudioSetupManager& audioSetup, AppState& appState, UserDefaults& defaults, QWidget* parent = nullptr);

    QWidget* lockBanner() const { return m_lock; }
    InputTrackTable* trackTable() const { return m_table; }
    DSPFilterSection* dspFiltersSection() const { return m_dsp; }
    AudioMonitorSection* monitorSection() const { return m_monitor; }
    AudioCommonSettings* commonSettings() const { return m_common; }
    // One line per track with a warning, in track order.
    QStringList shownWarnings() const;
    // A section the application adds below the common settings (the talk
    // marker's switch, track and level).
    void addSection(QWidget* section);

private:
    void refresh();

    AudioSetupManager& m_audio;
    AppState& m_appState;
    QWidget* m_lock;
    QWidget* m_warnings;
    QVBoxLayout* m_warningsLayout;
    InputTrackTable* m_table;
    DSPFilterSection* m_dsp;
    AudioMonitorSection* m_monitor;
    AudioCommonSettings* m_common;
};

// The Output page: the outputs with their mixer, then the common settings.
class AudioOutputTab : public QWidget {
    Q_OBJECT

public:
    AudioOutputTab(AudioSetupManager& audioSetup, AppState& appState, UserDefaults& defaults, PlayerManager* player,
                   QWidget* parent = nullptr);
    AudioOutputMatrixSection* outputs() const { return m_outputs; }
    AudioCommonSettings* commonSettings() const { return m_common; }

private:
    AudioOutputMatrixSection* m_outputs;
    AudioCommonSettings* m_common;
};

// The preferences window's "Audio" tab: its "Input" and "Output" pages
// under a small bar that also lists the phone microphones or not and
// refreshes the device lists. Opening it lists the devices again. While it is
// shown, a change of the input tracks, the outputs or the track-to-output
// matrix marks the open project as changed: the show document carries them.
class AudioPreferencesTab : public QWidget {
    Q_OBJECT

public:
    static QString title() { return QStringLiteral("Audio"); }
    static QString symbol() { return QStringLiteral("waveform"); }
    static QStringList subTabs() { return {QStringLiteral("Input"), QStringLiteral("Output")}; }

    // `player` may be null (no playback engine).
    AudioPreferencesTab(AudioSetupManager& audioSetup, ProjectManager& projectManager, AppState& appState,
                        UserDefaults& defaults, PlayerManager* player, QWidget* parent = nullptr);

    QString selectedSubTab() const { return m_selected; }
    // Any other text shows the Input page.
    void selectSubTab(const QString& subTab);
    QPushButton* subTabButton(const QString& subTab) const;
    QCheckBox* continuityCheckBox() const { return m_continuity; }
    QPushButton* refreshButton() const { return m_refresh; }
    // Makes the sections the Input page shows below its common settings,
    // each time the page is built.
    using SectionFactory = std::function<QWidget*(QWidget* parent)>;
    void addInputSection(SectionFactory factory);
    AudioInputTab* inputPage() const { return m_input; }
    AudioOutputTab* outputPage() const { return m_output; }

protected:
    void showEvent(QShowEvent* event) override;
    // The tab opens on its Input page each time it is chosen.
    void hideEvent(QHideEvent* event) override;

private:
    void showPage();
    void markChanged();
    void styleButtons();

    AudioSetupManager& m_audio;
    ProjectManager& m_project;
    AppState& m_appState;
    UserDefaults& m_defaults;
    QPointer<PlayerManager> m_player;
    QString m_selected = QStringLiteral("Input");
    QList<SectionFactory> m_inputSections;
    QList<QPushButton*> m_buttons;
    QCheckBox* m_continuity;
    QPushButton* m_refresh;
    QScrollArea* m_scroll;
    QPointer<AudioInputTab> m_input;
    QPointer<AudioOutputTab> m_output;
    // What the project mark compares against.
    QList<AudioTrack> m_tracks;
    QList<OutputBus> m_buses;
    QList<QList<bool>> m_matrix;
};

}  // namespace corvallet
