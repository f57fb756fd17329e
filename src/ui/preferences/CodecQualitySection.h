#pragma once

#include "ui/environment/Environment.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace corvallet {

class QualityPicker;
class SegmentedControl;

// The codec and quality rows of the video preferences' "Recording" section.
// Both edit the application state's settings, which the next take uses; the
// quality row is hidden for ProRes LT, which takes no bitrate.
class CodecQualitySection : public QWidget {
    Q_OBJECT

public:
    explicit CodecQualitySection(Environment env, QWidget* parent = nullptr);

    // The quality row, for a host that places it apart from the codec row
    // (the section itself shows both, the codec row first); this section
    // keeps showing and hiding it wherever it is put.
    QWidget* qualityRow() const { return m_qualityRow; }

private:
    void refresh();

    Environment m_env;
    SegmentedControl* m_codec = nullptr;
    QLabel* m_codecHelp = nullptr;
    QPointer<QWidget> m_qualityRow;
    QualityPicker* m_picker = nullptr;
};

}  // namespace corvallet
