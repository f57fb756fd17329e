#pragma once

#include "ui/environment/Environment.h"
#include "ui/preferences/FormSection.h"

#include <QSizeF>

class QLabel;
class QPushButton;
class QSlider;

namespace corvallet {

class RefreshCoalescer;
class SourcePreviewFeed;
class ZoomFramingPad;

// The "Zoom" section of the video tab: the zoom factor of the recorded crop
// (1 to 4 in steps of 0.25), its description in source pixels and, while
// zoomed in, the framing pad with its hints. Every control writes the
// application state's persisting setters; the recorder takes the crop when
// a take starts, so a change during a take applies to the next one.
class ZoomSection : public FormSection {
    Q_OBJECT

public:
    ZoomSection(const Environment& env, SourcePreviewFeed& feed, QWidget* parent = nullptr);

    QSlider* zoomSlider() const { return m_slider; }
    QLabel* zoomValueLabel() const { return m_value; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* descriptionLabel() const { return m_description; }
    ZoomFramingPad* framingPad() const { return m_pad; }
    QPushButton* centreButton() const { return m_centre; }
    // The pad and its two hint rows, shown only while zoomed in.
    QWidget* framingRows() const { return m_framing; }

    // Zoom 1 and the crop centred.
    void resetZoom();
    void centreZoom();

    // The slider's steps: zoom = 1 + step × 0.25.
    static constexpr int kZoomSteps = 12;

private:
    void refresh();
    void showPreview(const QImage& image);

    const Environment& m_env;
    SourcePreviewFeed& m_feed;
    QSlider* m_slider = nullptr;
    QLabel* m_value = nullptr;
    QPushButton* m_reset = nullptr;
    QLabel* m_description = nullptr;
    QWidget* m_framing = nullptr;
    ZoomFramingPad* m_pad = nullptr;
    QPushButton* m_centre = nullptr;
    RefreshCoalescer* m_refresh = nullptr;
};

}  // namespace corvallet
