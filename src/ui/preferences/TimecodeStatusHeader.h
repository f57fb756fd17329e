#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/PreferenceCard.h"

class QLabel;

namespace corvallet {

class RefreshCoalescer;
class SourceChip;
class StatusDot;

// The live status of the timecode input: the running timecode in the colour
// of the followed source (or of the LTC lock while LTC is followed), the
// followed source, the LTC lock, the detected rate and the fallback summary.
class TimecodeStatusHeader : public PreferenceCard {
    Q_OBJECT

public:
    explicit TimecodeStatusHeader(Environment& env, QWidget* parent = nullptr);

    QColor headerColor() const { return m_color; }
    QString timecodeText() const;
    SourceChip* sourceChip() const { return m_chip; }

private:
    void refresh();

    Environment& m_env;
    QColor m_color;
    StatusDot* m_dot = nullptr;
    QLabel* m_timecode = nullptr;
    SourceChip* m_chip = nullptr;
    QLabel* m_lockWord = nullptr;
    QLabel* m_fpsDot = nullptr;
    QLabel* m_fps = nullptr;
    QLabel* m_summary = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
