#pragma once

#include "model/AppStateTypes.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// The three-segment mode switch apart from its pixels: titles, widths,
// tooltips and the hover that follows the pointer. The selected segment is
// always the mode the application is in, never the segment last clicked.
class ModeToggleModel {
public:
    enum class Look { selected, hovered, plain };

    static QList<AppMode> segments() { return {AppMode::live, AppMode::playback, AppMode::director}; }
    static QString title(AppMode mode);
    static QString toolTip(AppMode mode);
    static int width(AppMode mode);

    std::optional<AppMode> hovered() const { return m_hovered; }
    void pointerEntered(AppMode segment) { m_hovered = segment; }
    // A leave that arrives after the next segment's enter keeps the new hover.
    void pointerLeft(AppMode segment);

    Look look(AppMode segment, AppMode current) const;

private:
    std::optional<AppMode> m_hovered;
};

}  // namespace corvallet
