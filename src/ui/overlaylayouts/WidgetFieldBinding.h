#pragma once

#include "overlays/OverlayLayoutLibrary.h"

#include <QColor>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;

// Reads and writes one widget's fields for the inspector, by the widget's id
// in the library's selected preset; keeps no copy of the widget. A read of a
// widget that is not there gives the field's fallback; a write into the
// built-in default preset, or for a missing widget, stores nothing. After a
// write the open project is marked changed (`markChanged`), except where a
// field says otherwise. Main thread.
class WidgetFieldBinding {
public:
    WidgetFieldBinding(AppState& state, std::function<void()> markChanged, const QUuid& widgetId);

    QUuid widgetId() const { return m_id; }
    // The widget as the library has it now.
    std::optional<OverlayWidgetConfig> widget() const;

    template <typename T>
    T read(const std::function<T(const OverlayWidgetConfig&)>& field, T fallback) const
    {
        const std::optional<OverlayWidgetConfig> found = widget();
        return found ? field(*found) : fallback;
    }

    // Changes the widget in the selected preset itself and stores the preset;
    // returns whether the widget was found (a locked preset counts as found).
    bool writeDirect(const std::function<void(OverlayWidgetConfig&)>& change);
    void markChanged() const;

    // ---- Fields with an application state operation ----
    void setVisible(bool visible);
    double fontPoints() const;
    void setFontPoints(double points);
    void setCustomText(const QString& text);
    void setWallClockFormat(const QString& format);
    void setPositionTemplate(const QString& text);
    void setPositionUnitsFeet(bool feet);
    void setJustification(TextJustification justification);
    void setOscId(const QString& oscId);
    int maxCues() const;
    void setMaxCues(int count);
    QColor color() const;
    void setColor(const QColor& color);
    // A number-line write takes the widget's whole line, changed by `change`,
    // held to the editor's ranges; the project is marked only when the
    // widget is there.
    NumberLineConfiguration numberLine() const;
    void setNumberLine(const std::function<void(NumberLineConfiguration&)>& change);

    // ---- Fields written directly ----
    QString fontFamily() const;
    // The empty text stores none (the system monospaced font).
    void setFontFamily(const QString& family);
    void setLXTrackKey(const QString& key);
    // Marks the project only when the widget is there.
    void setPNGOpacity(double opacity);
    // A video feed value, held to its slider's range.
    void setPiPValue(double OverlayWidgetConfig::* field, double value, double low, double high);
    void setFlag(bool OverlayWidgetConfig::* field, bool value);

    // "#RRGGBB" (with or without "#", either case) as a colour; anything
    // else is white.
    static QColor widgetColorFromHex(const std::optional<QString>& text);
    static QString widgetColorHex(const QColor& color);

private:
    QPointer<AppState> m_state;
    std::function<void()> m_markChanged;
    QUuid m_id;
};

}  // namespace corvallet
