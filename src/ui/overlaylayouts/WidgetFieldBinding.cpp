/*
 * Finds the widget by its ID again for each read and direct write, so a change of the selected
 * preset takes effect at the next call. Reads return their fallback when widget() finds nothing.
 * Writes take one of two paths: an AppState operation made for the field, or writeDirect(), which
 * edits a copy of the preset and stores it whole. Most setters then call markChanged() without
 * asking whether something was stored; setNumberLine(), setPNGOpacity() and setPiPValue() can end
 * without it.
 */
#include "ui/overlaylayouts/WidgetFieldBinding.h"

#include "appstate/AppState.h"
#include "appstate/OverlayLayoutEditorRules.h"

#include <cmath>

namespace corvallet {

WidgetFieldBinding::WidgetFieldBinding(AppState& state, std::function<void()> markChanged, const QUuid& widgetId)
    : m_state(&state), m_markChanged(std::move(markChanged)), m_id(widgetId)
{
}

// The result is a copy, so changing it has no effect on the library. It is empty when the
// application state is gone, no preset is selected or the preset lacks this ID.
std::optional<OverlayWidgetConfig> WidgetFieldBinding::widget() const
{
    if (!m_state)
        return std::nullopt;
    const std::optional<OverlayLayoutPreset> preset = m_state->overlayLayoutLibrary().selectedPreset();
    if (!preset)
        return std::nullopt;
    for (const OverlayWidgetConfig& widget : preset->widgets) {
        if (widget.id == m_id)
            return widget;
    }
    return std::nullopt;
}

bool WidgetFieldBinding::writeDirect(const std::function<void(OverlayWidgetConfig&)>& change)
{
    if (!m_state)
        return false;
    std::optional<OverlayLayoutPreset> preset = m_state->overlayLayoutLibrary().selectedPreset();
    if (!preset)
        return false;
    for (OverlayWidgetConfig& widget : preset->widgets) {
        if (widget.id != m_id)
            continue;
        // True here means found, not stored: change isn't called and the default preset stays as
        // it is.
        if (preset->isDefault)
            return true;
        change(widget);
        // The loop edits the local preset, so nothing reaches the library until this call hands it
        // over.
        m_state->updateOverlayPreset(*preset);
        return true;
    }
    return false;
}

void WidgetFieldBinding::markChanged() const
{
    if (m_markChanged)
        m_markChanged();
}

void WidgetFieldBinding::setVisible(bool visible)
{
    if (m_state)
        m_state->setOverlayWidgetVisible(m_id, visible);
    markChanged();
}

double WidgetFieldBinding::fontPoints() const
{
    // The type is spelled out because it can't be deduced from a lambda; it also lets the whole
    // number 20 serve as a double.
    return read<double>([](const OverlayWidgetConfig& w) { return fontPointsForScale(w.fontScale); }, 20);
}

void WidgetFieldBinding::setFontPoints(double points)
{
    if (m_state)
        m_state->setOverlayWidgetFontScale(m_id, fontScaleForPoints(points));
    markChanged();
}

void WidgetFieldBinding::setCustomText(const QString& text)
{
    if (m_state)
        m_state->setOverlayWidgetText(m_id, customTextOrDefault(text));
    markChanged();
}

void WidgetFieldBinding::setWallClockFormat(const QString& format)
{
    if (m_state)
        m_state->setOverlayWidgetClockFormat(m_id, wallClockFormatOrDefault(format));
    markChanged();
}

// The text is passed on as typed, with no default put in its place as setCustomText() does.
void WidgetFieldBinding::setPositionTemplate(const QString& text)
{
    if (m_state)
        m_state->setOverlayWidgetPositionTemplate(m_id, text);
    markChanged();
}

void WidgetFieldBinding::setPositionUnitsFeet(bool feet)
{
    if (m_state)
        m_state->setOverlayWidgetPositionUnitsFeet(m_id, feet);
    markChanged();
}

void WidgetFieldBinding::setJustification(TextJustification justification)
{
    if (m_state)
        m_state->setOverlayWidgetJustification(m_id, justification);
    markChanged();
}

void WidgetFieldBinding::setOscId(const QString& oscId)
{
    if (m_state)
        m_state->setOverlayWidgetOscId(m_id, oscId);
    markChanged();
}

int WidgetFieldBinding::maxCues() const
{
    // Bounded on reading as well as on writing, so a stored count outside the range doesn't reach
    // the inspector.
    return read<int>([](const OverlayWidgetConfig& w) { return boundedMaxCues(w.maxCues); }, 5);
}

void WidgetFieldBinding::setMaxCues(int count)
{
    if (m_state)
        m_state->setOverlayWidgetMaxCues(m_id, boundedMaxCues(count));
    markChanged();
}

QColor WidgetFieldBinding::color() const
{
    return read<QColor>([](const OverlayWidgetConfig& w) { return widgetColorFromHex(w.color); }, QColor(Qt::white));
}

void WidgetFieldBinding::setColor(const QColor& color)
{
    if (m_state)
        m_state->setOverlayWidgetColor(m_id, widgetColorHex(color));
    markChanged();
}

NumberLineConfiguration WidgetFieldBinding::numberLine() const
{
    return read<NumberLineConfiguration>([](const OverlayWidgetConfig& w) { return boundedNumberLine(w.numberLine); },
                                         NumberLineConfiguration{});
}

void WidgetFieldBinding::setNumberLine(const std::function<void(NumberLineConfiguration&)>& change)
{
    const std::optional<OverlayWidgetConfig> found = widget();
    if (!found || !m_state)
        return;
    // change gets the line as stored, not the bounded one that numberLine() returns. The bounds
    // are applied once, to the result, so change may set values outside them.
    NumberLineConfiguration line = found->numberLine;
    change(line);
    m_state->setOverlayWidgetNumberLine(m_id, boundedNumberLine(line));
    markChanged();
}

QString WidgetFieldBinding::fontFamily() const
{
    return read<QString>([](const OverlayWidgetConfig& w) { return w.fontFamily.value_or(QString()); }, QString());
}

void WidgetFieldBinding::setFontFamily(const QString& family)
{
    writeDirect([&](OverlayWidgetConfig& w) {
        w.fontFamily = family.isEmpty() ? std::nullopt : std::optional<QString>(family);
    });
    markChanged();
}

void WidgetFieldBinding::setLXTrackKey(const QString& key)
{
    writeDirect([&](OverlayWidgetConfig& w) { w.lxTrackKey = key; });
    markChanged();
}

void WidgetFieldBinding::setPNGOpacity(double opacity)
{
    if (writeDirect([&](OverlayWidgetConfig& w) { w.pngOpacity = boundedValue(opacity, 0, 1, w.pngOpacity); }))
        markChanged();
}

void WidgetFieldBinding::setPiPValue(double OverlayWidgetConfig::* field, double value, double low, double high)
{
    // std::clamp() would let NaN through, as each comparison with it is false. Infinities are
    // dropped here too, not held to an end of the range; a finite 1.7 in a range of 0 to 1 becomes
    // 1. low must not be greater than high.
    if (!std::isfinite(value))
        return;
    writeDirect([&](OverlayWidgetConfig& w) { w.*field = std::clamp(value, low, high); });
    markChanged();
}

void WidgetFieldBinding::setFlag(bool OverlayWidgetConfig::* field, bool value)
{
    writeDirect([&](OverlayWidgetConfig& w) { w.*field = value; });
    markChanged();
}

QColor WidgetFieldBinding::widgetColorFromHex(const std::optional<QString>& text)
{
    if (!text)
        return Qt::white;
    QString digits = *text;
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() != 6)
        return Qt::white;
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    // toUInt accepts a sign or "0x"; only six hexadecimal digits count.
    const bool hex = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) { return isxdigit(c.toLatin1()) && c.unicode() < 128; });
    if (!ok || !hex)
        return Qt::white;
    // "#3B6EF6" gives red 0x3B = 59, green 0x6E = 110 and blue 0xF6 = 246.
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QString WidgetFieldBinding::widgetColorHex(const QColor& color)
{
    // Colours in another model, such as HSV, are converted first, and alpha is left out. Each part
    // is rounded, so 0.5 gives 127.5, then 128, written "80"; the zero fill keeps 5 as "05", so
    // the text has the six digits that widgetColorFromHex() requires.
    const QColor rgb = color.toRgb();
    const auto component = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(component(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

}  // namespace corvallet
