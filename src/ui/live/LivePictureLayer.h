#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace corvallet {

// What lies over the programme picture, inside its 16:9 rectangle: the idle
// vignette, the recording overlays' view, the recording border (red while
// recording, blue while the take is being finalised) and, while idle, the
// wordmark in the band below the picture. Takes no clicks itself.
class LivePictureLayer : public QWidget {
    Q_OBJECT

public:
    explicit LivePictureLayer(QWidget* parent = nullptr);

    // The picture's rectangle in an area of `available` size: full height
    // and centred when the area is wider than 16:9, else full width.
    static QRectF pictureRect(const QSizeF& available);
    QRectF pictureRect() const { return pictureRect(QSizeF(size())); }

    void setTakeState(bool recording, bool finalizing);
    bool isRecording() const { return m_recording; }
    bool isFinalizing() const { return m_finalizing; }

    // The recording overlays' view (sized to the picture, between the
    // vignette and the border); the layer keeps it laid out.
    void setOverlayView(QWidget* view);

    bool showsVignette() const { return !m_recording && !m_finalizing; }
    bool showsBorder() const { return m_recording || m_finalizing; }
    // The wordmark needs a band below the picture taller than 8.
    bool showsWordmark() const;
    // Where the wordmark's text is centred, and its size.
    QPointF wordmarkCentre() const;
    double wordmarkPointSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Frame;

    void layoutChildren();

    QPointer<QWidget> m_overlay;
    Frame* m_frame = nullptr;
    bool m_recording = false;
    bool m_finalizing = false;
};

}  // namespace corvallet
