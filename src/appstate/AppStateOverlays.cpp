// AppState: the overlay layout library, published here and edited by its
// OverlayLayoutEditor.
#include "appstate/AppState.h"

namespace corvallet {

// Only SettingMemory::stored becomes Save::yes; another memory value becomes Save::no, so the
// library is then handed over with no request to store it. AppState keeps no second copy here:
// m_overlayLayouts is the one object that the methods below read and edit.
void AppState::setOverlayLayoutLibrary(const OverlayLayoutLibrary& library, SettingMemory memory)
{
    m_overlayLayouts.setLibrary(library, memory == SettingMemory::stored ? OverlayLayoutEditor::Save::yes
                                                                          : OverlayLayoutEditor::Save::no);
}

// The preset is asked from the editor at each call and returned by value, so a change to the
// result has to go back through updateOverlayPreset to reach the library.
OverlayLayoutPreset AppState::activeOverlayPreset() const
{
    return m_overlayLayouts.activePreset();
}

void AppState::saveOverlayLayoutLibrary()
{
    m_overlayLayouts.save();
}

// loadSettings makes the same editor call as its last step, so this method is for reading the
// library again without touching the other settings.
void AppState::loadOverlayLayoutLibrary()
{
    m_overlayLayouts.load();
}

void AppState::addOverlayPreset(const QString& name)
{
    m_overlayLayouts.addPreset(name);
}

void AppState::duplicateOverlayPreset(const QUuid& presetId)
{
    m_overlayLayouts.duplicatePreset(presetId);
}

void AppState::deleteOverlayPreset(const QUuid& presetId)
{
    m_overlayLayouts.deletePreset(presetId);
}

void AppState::renameOverlayPreset(const QUuid& presetId, const QString& name)
{
    m_overlayLayouts.renamePreset(presetId, name);
}

void AppState::resetOverlayLayouts()
{
    m_overlayLayouts.reset();
}

void AppState::updateOverlayPreset(const OverlayLayoutPreset& preset)
{
    m_overlayLayouts.updatePreset(preset);
}

// No preset id is passed, so the caller cannot name the preset that gets the widget; that choice
// is left to the editor.
void AppState::addOverlayWidget(OverlayWidgetKind kind)
{
    m_overlayLayouts.addWidget(kind);
}

void AppState::removeOverlayWidget(const QUuid& widgetId)
{
    m_overlayLayouts.removeWidget(widgetId);
}

// The four numbers and the clamp flag go on exactly as given. Nothing is limited or rounded here,
// so whether a frame is held within bounds depends on the flag the caller passes.
void AppState::setOverlayWidgetFrame(const QUuid& widgetId, double x, double y, double width, double height, bool clamp)
{
    m_overlayLayouts.setWidgetFrame(widgetId, x, y, width, height, clamp);
}

void AppState::setOverlayWidgetVisible(const QUuid& widgetId, bool visible)
{
    m_overlayLayouts.setWidgetVisible(widgetId, visible);
}

void AppState::setOverlayWidgetFontScale(const QUuid& widgetId, double scale)
{
    m_overlayLayouts.setWidgetFontScale(widgetId, scale);
}

void AppState::setOverlayWidgetClockFormat(const QUuid& widgetId, const QString& format)
{
    m_overlayLayouts.setWidgetClockFormat(widgetId, format);
}

// An empty optional is not the same as an empty string: it reaches the editor as "no colour
// given". Keep the optional intact when changing this call.
void AppState::setOverlayWidgetColor(const QUuid& widgetId, const std::optional<QString>& color)
{
    m_overlayLayouts.setWidgetColor(widgetId, color);
}

void AppState::setOverlayWidgetNumberLine(const QUuid& widgetId, const NumberLineConfiguration& configuration)
{
    m_overlayLayouts.setWidgetNumberLine(widgetId, configuration);
}

void AppState::setOverlayWidgetText(const QUuid& widgetId, const QString& text)
{
    m_overlayLayouts.setWidgetText(widgetId, text);
}

void AppState::setOverlayWidgetPositionTemplate(const QUuid& widgetId, const QString& text)
{
    m_overlayLayouts.setWidgetPositionTemplate(widgetId, text);
}

void AppState::setOverlayWidgetPositionUnitsFeet(const QUuid& widgetId, bool feet)
{
    m_overlayLayouts.setWidgetPositionUnitsFeet(widgetId, feet);
}

void AppState::setOverlayWidgetJustification(const QUuid& widgetId, TextJustification justification)
{
    m_overlayLayouts.setWidgetJustification(widgetId, justification);
}

void AppState::setOverlayWidgetOscId(const QUuid& widgetId, const QString& oscId)
{
    m_overlayLayouts.setWidgetOscId(widgetId, oscId);
}

// The count is not checked at this level, so zero or a negative number reaches the editor
// unchanged.
void AppState::setOverlayWidgetMaxCues(const QUuid& widgetId, int maxCues)
{
    m_overlayLayouts.setWidgetMaxCues(widgetId, maxCues);
}

void AppState::clearOverlayWidgetImage(const QUuid& widgetId)
{
    m_overlayLayouts.clearWidgetImage(widgetId);
}

// Takes no widget id, unlike the setters above, and passes an empty optional on as it is.
void AppState::setOverlayFontFamily(const std::optional<QString>& family)
{
    m_overlayLayouts.setFontFamily(family);
}

// The ByKey methods address a widget by text instead of by QUuid. The key is not trimmed, folded
// or looked up here, so it must already have the form the editor matches.
void AppState::setOverlayWidgetVisibleByKey(const QString& key, bool visible)
{
    m_overlayLayouts.setWidgetVisibleByKey(key, visible);
}

// The caller needs no knowledge of the present visibility, which avoids a read followed by a
// separate write.
void AppState::toggleOverlayWidgetByKey(const QString& key)
{
    m_overlayLayouts.toggleWidgetByKey(key);
}

void AppState::setOverlayWidgetColorByKey(const QString& key, const std::optional<QString>& color)
{
    m_overlayLayouts.setWidgetColorByKey(key, color);
}

}  // namespace corvallet
