#pragma once

#include "ui/environment/Environment.h"

#include <QPointer>
#include <QWidget>

class QPushButton;

namespace corvallet {

class DeviceCategoryTab;
class MIDIPreferencesTab;
class OSCInLightingTab;
class QLabManager;
class TrackingPreferencesTab;

// The preferences page "Media Servers": a tab per QLab link (the main one
// and each extra one, "Add QLab" adding one while fewer than four exist),
// then Millumin, Pixera and disguise. Each QLab tab shows that link's card.
class MediaServersTab : public QWidget {
    Q_OBJECT

public:
    static QString pageID() { return QStringLiteral("MediaServers"); }
    static QString pageTitle() { return QStringLiteral("Media Servers"); }
    static QString pageSymbol() { return QStringLiteral("play.rectangle.on.rectangle"); }
    static bool hasLinks(const Environment& env) { return env.qlab || env.millumin || env.pixera || env.disguise; }

    explicit MediaServersTab(const Environment& env, QWidget* parent = nullptr);

    QStringList tabKeys() const;
    QString tabTitle(const QString& key) const;
    DeviceCategoryTab* tabs() const { return m_tabs; }
    QPushButton* addButton() const { return m_add; }
    const QString& selection() const { return m_selection; }
    void select(const QString& key);
    void addQLab();

private:
    QWidget* makeContent(const QString& key, QWidget* parent);
    void follow();

    Environment m_env;
    QPointer<QLabManager> m_qlab;
    QString m_selection = QStringLiteral("QLab");
    DeviceCategoryTab* m_tabs = nullptr;
    QPushButton* m_add = nullptr;
};

// The preferences page "Audio Consoles": "Yamaha" (the audio console card)
// and "TheatreMix". Opens on "Yamaha" each time it is made.
class AudioConsolesCategoryTab : public QWidget {
    Q_OBJECT

public:
    static QString pageID() { return QStringLiteral("AudioConsoles"); }
    static QString pageTitle() { return QStringLiteral("Audio Consoles"); }
    static QString pageSymbol() { return QStringLiteral("hifispeaker.2"); }
    static bool hasLinks(const Environment& env) { return env.audioConsole || env.theatreMix; }

    explicit AudioConsolesCategoryTab(const Environment& env, QWidget* parent = nullptr);
    DeviceCategoryTab* tabs() const { return m_tabs; }

private:
    DeviceCategoryTab* m_tabs = nullptr;
};

// The preferences page "Lighting Consoles": "grandMA3 / Eos" (cue input over
// OSC with the macro pack and the console output), "grandMA2" (MIDI Show
// Control) and "Tracking" (position tracking receivers), each shown while
// its manager is in the environment. A page asked for through the
// application state's pendingLightingTab is selected when this page first
// shows and whenever the request changes, and the request is cleared.
class LightingConsolesTab : public QWidget {
    Q_OBJECT

public:
    static QString pageID() { return QStringLiteral("Lighting"); }
    static QString pageTitle() { return QStringLiteral("Lighting Consoles"); }
    static QString pageSymbol() { return QStringLiteral("lightbulb"); }
    static QString tracking() { return QStringLiteral("Tracking"); }
    static bool hasConsoles(const Environment& env)
    {
        return env.oscManager || env.midiInput || env.psnManager || env.rttrpManager;
    }

    explicit LightingConsolesTab(const Environment& env, QWidget* parent = nullptr);
    ~LightingConsolesTab() override;

    QStringList tabKeys() const;
    DeviceCategoryTab* tabs() const { return m_tabs; }
    const QString& selection() const { return m_selection; }
    void select(const QString& key);
    // The view of the page shown, or none when another one is.
    OSCInLightingTab* oscTab() const;
    MIDIPreferencesTab* midiTab() const;
    TrackingPreferencesTab* trackingTab() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void takePendingTab();

    Environment m_env;
    QString m_selection;
    DeviceCategoryTab* m_tabs = nullptr;
};

}  // namespace corvallet
