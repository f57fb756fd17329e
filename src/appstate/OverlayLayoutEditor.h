#pragma once

#include "overlays/OverlayLayoutLibrary.h"

#include "foundation/Clock.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvallet {

class Scheduler;
class SerialQueue;
class UserDefaults;

// The user's overlay layout library, its editing and its copy in the user
// defaults. The built-in default preset is read-only: a widget edit aimed at
// it changes nothing. Edits of widgets apply to the selected preset only.
// Main thread only.
class OverlayLayoutEditor {
public:
    // `changed` runs after every assignment of the library, before it is
    // saved. Starts with the default library; load() reads the stored one.
    //
    // With `saves`, the save after an edit waits kSaveDelay on it for more
    // edits (a drag's moves, a slider's ticks), then the library is encoded
    // on a queue of its own ("corvallet.overlaylayouts.save") and written
    // once; save() encodes and writes at once (a queued save older than it
    // writes nothing), and a save still waiting is written when the editor
    // goes. Without it every edit is written as it is made.
    OverlayLayoutEditor(UserDefaults& defaults, std::function<void()> changed, Scheduler* saves = nullptr);
    ~OverlayLayoutEditor();
    OverlayLayoutEditor(const OverlayLayoutEditor&) = delete;
    OverlayLayoutEditor& operator=(const OverlayLayoutEditor&) = delete;
    static constexpr std::chrono::milliseconds kSaveDelay{250};
    bool hasPendingSave() const { return m_pendingSave.isPending(); }

    const OverlayLayoutLibrary& library() const { return m_library; }
    // Stores the library, reports it and saves it. Without saving, an edit
    // still waiting is written first and the new library is only shown.
    enum class Save { yes, no };
    void setLibrary(const OverlayLayoutLibrary& library, Save save = Save::yes);
    // The selected preset, else the built-in default.
    OverlayLayoutPreset activePreset() const;

    // Reads the stored library (migrated, with a valid selection), else the
    // default library. Neither reports nor writes.
    void load();
    void save();

    // ---- Presets ----
    // A new empty preset, selected.
    void addPreset(const QString& name);
    // A copy named "<name> Copy" (numbered when taken), editable, selected.
    void duplicatePreset(const QUuid& presetId);
    // Refused for the default preset and for the last one.
    void deletePreset(const QUuid& presetId);
    // Refused for the default preset; an empty name becomes "Layout".
    void renamePreset(const QUuid& presetId, const QString& name);
    void reset();
    // Replaces the preset with the same id; an unknown id changes nothing.
    void updatePreset(const OverlayLayoutPreset& preset);

    // ---- Widgets of the selected preset ----
    // One widget per kind, except secondary cue lines, which stack downwards.
    void addWidget(OverlayWidgetKind kind);
    void removeWidget(const QUuid& widgetId);
    // With `clamp`, the size is kept within 0.02...1 and the frame inside the picture.
    void setWidgetFrame(const QUuid& widgetId, double x, double y, double width, double height, bool clamp);
    void setWidgetVisible(const QUuid& widgetId, bool visible);
    void setWidgetFontScale(const QUuid& widgetId, double scale);
    void setWidgetClockFormat(const QUuid& widgetId, const QString& format);
    void setWidgetColor(const QUuid& widgetId, const std::optional<QString>& color);
    void setWidgetNumberLine(const QUuid& widgetId, const NumberLineConfiguration& configuration);
    void setWidgetText(const QUuid& widgetId, const QString& text);
    void setWidgetPositionTemplate(const QUuid& widgetId, const QString& text);
    void setWidgetPositionUnitsFeet(const QUuid& widgetId, bool feet);
    void setWidgetJustification(const QUuid& widgetId, TextJustification justification);
    void setWidgetOscId(const QUuid& widgetId, const QString& oscId);
    void setWidgetMaxCues(const QUuid& widgetId, int maxCues);
    void clearWidgetImage(const QUuid& widgetId);
    // Every widget of the selected preset.
    void setFontFamily(const std::optional<QString>& family);

    // ---- Widgets addressed by key (remote control) ----
    // A key matches a widget's OSC id, else its kind's name, ignoring case;
    // the first match is changed.
    void setWidgetVisibleByKey(const QString& key, bool visible);
    void toggleWidgetByKey(const QString& key);
    // Logs why nothing changed when the preset is read-only or no widget matches.
    void setWidgetColorByKey(const QString& key, const std::optional<QString>& color);

private:
    void scheduleSave();
    void saveInBackground();
    struct SaveOrder {
        std::mutex lock;
        quint64 latest = 0;  // the newest save begun; only it writes
    };
    Scheduler* m_saves = nullptr;
    DelayedWork m_pendingSave;
    std::shared_ptr<SaveOrder> m_saveOrder = std::make_shared<SaveOrder>();
    std::unique_ptr<SerialQueue> m_saveQueue;
    // Applies `change` to the selected preset (not the read-only default)
    // and passes it on to updatePreset when it reports a change.
    void editSelectedPreset(const std::function<bool(OverlayLayoutPreset&)>& change);
    void editWidget(const QUuid& widgetId, const std::function<void(OverlayWidgetConfig&)>& change);
    void editWidgetByKey(const QString& key, const std::function<void(OverlayWidgetConfig&)>& change);

    UserDefaults& m_defaults;
    std::function<void()> m_changed;
    OverlayLayoutLibrary m_library = OverlayLayoutLibrary::defaultLibrary();
};

}  // namespace corvallet
