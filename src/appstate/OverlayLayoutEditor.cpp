/*
 * Editing here follows one path: copy m_library, change the copy, and hand it to setLibrary(),
 * which stores it, runs the change callback, and then saves or schedules a save. Widget edits
 * first go through editSelectedPreset(), which lets a callback change a copy of the selected
 * preset and passes it to updatePreset() if the callback returns true. Saves draw numbers from a
 * counter shared with the queued jobs, so a job overtaken by a newer save writes nothing. load()
 * stands apart: it assigns the library directly, with neither callback nor save.
 */
#include "appstate/OverlayLayoutEditor.h"

#include "appstate/OverlayLayoutEditorRules.h"

#include "appstate/AppStateSettingsKeys.h"
#include "log/AppLog.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace corvallet {

namespace {


// The first name no preset has: the name itself, else "<name> 2", "<name> 3", ...
QString uniquePresetName(const OverlayLayoutLibrary& library, const QString& name)
{
    const auto taken = [&library](const QString& candidate) {
        return std::any_of(library.presets.begin(), library.presets.end(),
                           [&candidate](const OverlayLayoutPreset& p) { return p.name == candidate; });
    };
    if (!taken(name))
        return name;
    // Counting starts at 2 because the bare name stands for the first: with "A" and "A 2" taken,
    // the result is "A 3". The loop ends because a library holds a finite number of names.
    for (int n = 2;; ++n) {
        const QString candidate = name + QLatin1Char(' ') + QString::number(n);
        if (!taken(candidate))
            return candidate;
    }
}

// Gives the position of the first preset with this id, or -1, which callers must rule out before
// they index the list.
int presetIndex(const OverlayLayoutLibrary& library, const QUuid& id)
{
    for (int i = 0; i < library.presets.size(); ++i) {
        if (library.presets[i].id == id)
            return i;
    }
    return -1;
}

bool widgetMatchesKey(const OverlayWidgetConfig& widget, const QString& key)
{
    const QString wanted = key.toLower();
    // The empty id is skipped so that an empty key does not match a widget that has no OSC id. A
    // widget with an id still answers to its kind's name through the last line.
    if (!widget.oscId.isEmpty() && widget.oscId.toLower() == wanted)
        return true;
    return overlayWidgetKindName(widget.kind).toLower() == wanted;
}

}  // namespace

OverlayLayoutEditor::OverlayLayoutEditor(UserDefaults& defaults, std::function<void()> changed, Scheduler* saves)
    : m_saves(saves), m_defaults(defaults), m_changed(std::move(changed))
{
    // The queue exists only together with a scheduler. saveInBackground() uses it without a test,
    // which holds because a save can be pending only when m_saves is set.
    if (m_saves)
        m_saveQueue = std::make_unique<SerialQueue>(QStringLiteral("corvallet.overlaylayouts.save"));
}

OverlayLayoutEditor::~OverlayLayoutEditor()
{
    // The timer's callback captures `this`, so a waiting save must not outlive the editor. save()
    // cancels it and writes the current library at once.
    if (m_pendingSave.isPending())
        save();
    // A queued save older than the last one writes nothing; the queue ends
    // before the defaults it writes to.
    m_saveQueue.reset();
}

void OverlayLayoutEditor::setLibrary(const OverlayLayoutLibrary& library, Save save)
{
    // The timer's callback encodes m_library as it stands when it fires. Left waiting, it would
    // store the library that is only to be shown, and the edit would be lost. So it is cancelled
    // and the edited library is queued now, before the assignment below replaces it.
    if (save == Save::no && m_pendingSave.isPending()) {
        m_pendingSave.cancel();
        saveInBackground();
    }
    m_library = library;
    if (m_changed)
        m_changed();
    if (save == Save::yes)
        scheduleSave();
}

// An edit made while a save is waiting neither starts a second timer nor pushes the first one
// back. With the delay of 250 ms, edits at 0, 100 and 200 ms are covered by the one save due at
// 250 ms, and a long drag is still saved along the way.
void OverlayLayoutEditor::scheduleSave()
{
    if (!m_saves) {
        save();
        return;
    }
    // The library is encoded once for all the edits of the next moment.
    if (!m_pendingSave.isPending())
        m_pendingSave = m_saves->schedule(kSaveDelay, [this] { saveInBackground(); });
}

void OverlayLayoutEditor::saveInBackground()
{
    quint64 order = 0;
    {
        // The number is taken by the caller, before the job is queued, so numbers follow the order
        // in which saves were begun and not the order in which their encoding ends.
        std::lock_guard lock(m_saveOrder->lock);
        order = ++m_saveOrder->latest;
    }
    // The copy shares the presets' data; encoding a large library is the
    // queue's work, not the main thread's.
    m_saveQueue->async([library = m_library, orders = m_saveOrder, order, defaults = &m_defaults] {
        // Encoding runs outside the lock, so save() need not wait for it. The lock then covers
        // both the check and the write; otherwise a newer save could write in between and be
        // overwritten by older data. For example, a job with order 3 writes nothing once save()
        // has raised `latest` to 4.
        const QByteArray data = library.encode();
        std::lock_guard lock(orders->lock);
        if (orders->latest == order)
            defaults->set(AppStateSettingsKeys::customOverlayLayoutsV1, data);
    });
}

OverlayLayoutPreset OverlayLayoutEditor::activePreset() const
{
    if (std::optional<OverlayLayoutPreset> selected = m_library.selectedPreset())
        return *std::move(selected);
    return OverlayLayoutPreset::builtInDefault();
}

void OverlayLayoutEditor::save()
{
    m_pendingSave.cancel();
    const QByteArray data = m_library.encode();
    // The number rises under the same lock as the write. A queued job that gets the lock later
    // finds itself outdated; one already writing finishes first, and its data is then replaced by
    // this newer one.
    std::lock_guard lock(m_saveOrder->lock);
    ++m_saveOrder->latest;
    m_defaults.set(AppStateSettingsKeys::customOverlayLayoutsV1, data);
}

void OverlayLayoutEditor::load()
{
    const auto data = m_defaults.dataValue(AppStateSettingsKeys::customOverlayLayoutsV1);
    // Missing data is turned into an error value, so that nothing stored and undecodable bytes
    // both end at the default library.
    auto decoded = data ? OverlayLayoutLibrary::decode(*data) : Expected<OverlayLayoutLibrary>(Error{});
    if (!data || !decoded) {
        m_library = OverlayLayoutLibrary::defaultLibrary();
        return;
    }
    OverlayLayoutLibrary library = *decoded;
    if (library.version <= 14)
        library.migrateToVersion15();
    // The selection is checked last, against the presets as the migration left them, and m_library
    // is assigned only when both steps are done.
    library.ensureValidSelection();
    m_library = library;
}

// ---- Presets ----

void OverlayLayoutEditor::addPreset(const QString& name)
{
    OverlayLayoutLibrary library = m_library;
    OverlayLayoutPreset preset;
    // The new id ties the selection to this preset. The name is taken as given, even if another
    // preset has it; only duplicatePreset() numbers names.
    preset.id = QUuid::createUuid();
    preset.name = name;
    library.presets.append(preset);
    library.selectedPresetID = preset.id;
    setLibrary(library);
}

void OverlayLayoutEditor::duplicatePreset(const QUuid& presetId)
{
    OverlayLayoutLibrary library = m_library;
    const int index = presetIndex(library, presetId);
    if (index < 0)
        return;
    // Widget ids are copied unchanged, so the same id can occur in several presets. Edits by id
    // stay unambiguous because they search the selected preset alone.
    OverlayLayoutPreset copy = library.presets[index];
    copy.id = QUuid::createUuid();
    // Duplicating "Main" gives "Main Copy", and duplicating "Main" again gives "Main Copy 2".
    copy.name = uniquePresetName(library, copy.name + QStringLiteral(" Copy"));
    // The flag makes a preset read-only, so it has to be cleared for a copy of the default preset
    // to be editable.
    copy.isDefault = false;
    library.presets.append(copy);
    library.selectedPresetID = copy.id;
    setLibrary(library);
}

void OverlayLayoutEditor::deletePreset(const QUuid& presetId)
{
    OverlayLayoutLibrary library = m_library;
    const int index = presetIndex(library, presetId);
    if (index < 0 || library.presets[index].isDefault || library.presets.size() < 2)
        return;
    library.presets.removeIf([&presetId](const OverlayLayoutPreset& p) { return p.id == presetId; });
    // If the deleted preset was the selected one, selectedPresetID now names a preset that is
    // gone, so the selection is repaired before the library is handed on.
    library.ensureValidSelection();
    setLibrary(library);
}

void OverlayLayoutEditor::renamePreset(const QUuid& presetId, const QString& name)
{
    OverlayLayoutLibrary library = m_library;
    const int index = presetIndex(library, presetId);
    if (index < 0 || library.presets[index].isDefault)
        return;
    library.presets[index].name = name.isEmpty() ? QStringLiteral("Layout") : name;
    setLibrary(library);
}

// Drops the user's presets as well as the selection. Unlike the fallback in load(), this runs the
// callback and stores the default library.
void OverlayLayoutEditor::reset()
{
    setLibrary(OverlayLayoutLibrary::defaultLibrary());
}

void OverlayLayoutEditor::updatePreset(const OverlayLayoutPreset& preset)
{
    OverlayLayoutLibrary library = m_library;
    const int index = presetIndex(library, preset.id);
    if (index < 0)
        return;
    library.presets[index] = preset;
    setLibrary(library);
}

// ---- Widgets of the selected preset ----

void OverlayLayoutEditor::editSelectedPreset(const std::function<bool(OverlayLayoutPreset&)>& change)
{
    // This is a copy, so whatever `change` did to it is discarded when it returns false. The
    // read-only rule for widget edits is kept here, which is why they must come through this
    // method.
    auto preset = m_library.selectedPreset();
    if (!preset || preset->isDefault)
        return;
    if (change(*preset))
        updatePreset(*preset);
}

// An id that is not in the selected preset returns false, so there is no callback and no save. A
// widget that is found counts as changed even if the new value equals the old one.
void OverlayLayoutEditor::editWidget(const QUuid& widgetId, const std::function<void(OverlayWidgetConfig&)>& change)
{
    editSelectedPreset([&](OverlayLayoutPreset& preset) {
        for (OverlayWidgetConfig& widget : preset.widgets) {
            if (widget.id == widgetId) {
                change(widget);
                return true;
            }
        }
        return false;
    });
}

void OverlayLayoutEditor::addWidget(OverlayWidgetKind kind)
{
    editSelectedPreset([kind](OverlayLayoutPreset& preset) {
        const auto n = std::count_if(preset.widgets.begin(), preset.widgets.end(),
                                     [kind](const OverlayWidgetConfig& w) { return w.kind == kind; });
        if (kind != OverlayWidgetKind::secondaryCueLine && n > 0)
            return false;
        OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(kind);
        // The offset goes by the number of lines already there. With a default y of 0.5 and a
        // height of 0.05, two existing lines put the third at 0.5 + 0.062 * 2 = 0.624. The bottom
        // edge stops at 0.97, so further lines end up on the same lowest place.
        if (n >= 1) {
            widget.frame.y = std::min(widget.frame.y + (widget.frame.height + 0.012) * double(n),
                                      0.97 - widget.frame.height);
        }
        preset.widgets.append(widget);
        return true;
    });
}

void OverlayLayoutEditor::removeWidget(const QUuid& widgetId)
{
    editSelectedPreset([&widgetId](OverlayLayoutPreset& preset) {
        preset.widgets.removeIf([&widgetId](const OverlayWidgetConfig& w) { return w.id == widgetId; });
        return true;
    });
}

void OverlayLayoutEditor::setWidgetFrame(const QUuid& widgetId, double x, double y, double width, double height, bool clamp)
{
    // A frame that is not made of finite numbers would be stored and drawn as
    // nonsense: it changes nothing.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height))
        return;
    editWidget(widgetId, [=](OverlayWidgetConfig& widget) {
        if (!clamp) {
            // Stored as given (a video feed may lie partly or wholly off the
            // picture), within one picture's size of it.
            const double w = std::clamp(width, 0.0, 1.0);
            const double h = std::clamp(height, 0.0, 1.0);
            // The picture spans 0 to 1, so x = 2.6 is stored as 2, one picture width beyond the
            // right edge. The size may be zero on this path, while clampedWidgetFrame() enforces a
            // minimum.
            widget.frame = NormalizedRect{std::clamp(x, -1.0, 2.0), std::clamp(y, -1.0, 2.0), w, h};
            return;
        }
        widget.frame = clampedWidgetFrame(NormalizedRect{x, y, width, height});
    });
}

void OverlayLayoutEditor::setWidgetVisible(const QUuid& widgetId, bool visible)
{
    editWidget(widgetId, [visible](OverlayWidgetConfig& w) { w.isVisible = visible; });
}

void OverlayLayoutEditor::setWidgetFontScale(const QUuid& widgetId, double scale)
{
    // These limits match fontScaleForPoints(), where they stand for 8 to 80 points. Change both
    // together.
    editWidget(widgetId, [scale](OverlayWidgetConfig& w) { w.fontScale = std::clamp(scale, 0.4, 4.0); });
}

void OverlayLayoutEditor::setWidgetClockFormat(const QUuid& widgetId, const QString& format)
{
    editWidget(widgetId, [&format](OverlayWidgetConfig& w) {
        // Keep this fallback equal to the one in wallClockFormatOrDefault().
        w.wallClockFormat = format.isEmpty() ? QStringLiteral("dd/MM/yyyy - HH:mm:ss") : format;
    });
}

void OverlayLayoutEditor::setWidgetColor(const QUuid& widgetId, const std::optional<QString>& color)
{
    editWidget(widgetId, [&color](OverlayWidgetConfig& w) { w.color = color; });
}

void OverlayLayoutEditor::setWidgetNumberLine(const QUuid& widgetId, const NumberLineConfiguration& configuration)
{
    editWidget(widgetId, [&configuration](OverlayWidgetConfig& w) { w.numberLine = configuration; });
}

void OverlayLayoutEditor::setWidgetText(const QUuid& widgetId, const QString& text)
{
    editWidget(widgetId, [&text](OverlayWidgetConfig& w) {
        w.customText = text.isEmpty() ? QStringLiteral("CUSTOM TEXT") : text;
    });
}

void OverlayLayoutEditor::setWidgetPositionTemplate(const QUuid& widgetId, const QString& text)
{
    editWidget(widgetId, [&text](OverlayWidgetConfig& w) { w.positionTemplate = text; });
}

void OverlayLayoutEditor::setWidgetPositionUnitsFeet(const QUuid& widgetId, bool feet)
{
    editWidget(widgetId, [feet](OverlayWidgetConfig& w) { w.positionUnitsFeet = feet; });
}

void OverlayLayoutEditor::setWidgetJustification(const QUuid& widgetId, TextJustification justification)
{
    editWidget(widgetId, [justification](OverlayWidgetConfig& w) { w.textJustification = justification; });
}

void OverlayLayoutEditor::setWidgetOscId(const QUuid& widgetId, const QString& oscId)
{
    editWidget(widgetId, [&oscId](OverlayWidgetConfig& w) { w.oscId = oscId; });
}

void OverlayLayoutEditor::setWidgetMaxCues(const QUuid& widgetId, int maxCues)
{
    editWidget(widgetId, [maxCues](OverlayWidgetConfig& w) { w.maxCues = std::clamp(maxCues, 1, 8); });
}

// Clears the three fields that refer to the picture together, so that no leftover one still points
// to it. The widget keeps its place and its other settings, and no file is touched.
void OverlayLayoutEditor::clearWidgetImage(const QUuid& widgetId)
{
    editWidget(widgetId, [](OverlayWidgetConfig& w) {
        w.pngBookmarkData.reset();
        w.pngRelativePath.reset();
        w.pngFilename.reset();
        w.pngOpacity = 1.0;
    });
}

void OverlayLayoutEditor::setFontFamily(const std::optional<QString>& family)
{
    // The widgets are changed in one pass, so the whole preset costs one callback and one save.
    editSelectedPreset([&family](OverlayLayoutPreset& preset) {
        for (OverlayWidgetConfig& widget : preset.widgets)
            widget.fontFamily = family;
        return true;
    });
}

// ---- Widgets addressed by key (remote control) ----

void OverlayLayoutEditor::editWidgetByKey(const QString& key, const std::function<void(OverlayWidgetConfig&)>& change)
{
    // The search stops at the first widget in stored order that matches either way, so an earlier
    // widget matching by kind is taken before a later one matching by OSC id. Of several secondary
    // cue lines, the kind's name reaches the first.
    editSelectedPreset([&](OverlayLayoutPreset& preset) {
        for (OverlayWidgetConfig& widget : preset.widgets) {
            if (widgetMatchesKey(widget, key)) {
                change(widget);
                return true;
            }
        }
        return false;
    });
}

void OverlayLayoutEditor::setWidgetVisibleByKey(const QString& key, bool visible)
{
    editWidgetByKey(key, [visible](OverlayWidgetConfig& w) { w.isVisible = visible; });
}

void OverlayLayoutEditor::toggleWidgetByKey(const QString& key)
{
    editWidgetByKey(key, [](OverlayWidgetConfig& w) { w.isVisible = !w.isVisible; });
}

void OverlayLayoutEditor::setWidgetColorByKey(const QString& key, const std::optional<QString>& color)
{
    // editWidgetByKey() refuses silently, so its conditions are tested here beforehand to log the
    // reason. With no selected preset, nothing is logged either.
    const auto preset = m_library.selectedPreset();
    if (!preset)
        return;
    if (preset->isDefault) {
        applog::info(QStringLiteral("osc"),
                       QStringLiteral("Widget colour ignored: the Default overlay layout is read-only. "
                                      "Duplicate it to change widget colours."));
        return;
    }
    const bool matches = std::any_of(preset->widgets.begin(), preset->widgets.end(),
                                     [&key](const OverlayWidgetConfig& w) { return widgetMatchesKey(w, key); });
    if (!matches) {
        applog::info(QStringLiteral("osc"),
                       QStringLiteral("Widget colour ignored: no widget \"%1\" in the selected layout.").arg(key));
        return;
    }
    editWidgetByKey(key, [&color](OverlayWidgetConfig& w) { w.color = color; });
}

}  // namespace corvallet
