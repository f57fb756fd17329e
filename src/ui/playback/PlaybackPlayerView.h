#pragma once

#include "model/NoteEvent.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QPainterPath;

namespace corvallet {

class PlayerManager;
class Ticker;
class VideoView;

// The picture of the recording under review with, above it, the drawn
// annotation of a note stroked in red. The annotations always sit in a 16:9
// frame fitted into the view, whatever the aspect of the video; fading is
// the screen's business (it sets the opacity), the view never animates.
class PlaybackPlayerView : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackPlayerView(PlayerManager* player, QWidget* parent = nullptr);
    ~PlaybackPlayerView() override;

    // Opacity is clamped to 0...1; at 0 the shapes are kept but not drawn.
    void setAnnotation(const QList<AnnotationShape>& shapes, double opacity);
    const QList<AnnotationShape>& currentShapes() const { return m_shapes; }
    double annotationOpacity() const { return m_opacity; }
    // The 16:9 frame the annotations are drawn in, and their line width.
    static QRectF annotationFrame(const QSizeF& bounds);
    static double annotationLineWidth(const QRectF& frame);
    // The path as it is stroked now; empty without shapes or size.
    QPainterPath annotationPathNow() const;

    // Shows the player's newest frame when it changed (the view's ticker
    // calls it 30 times a second while shown).
    void refreshPicture();
    VideoView* videoView() const { return m_video; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class AnnotationLayer;

    QPointer<PlayerManager> m_player;
    VideoView* m_video = nullptr;
    AnnotationLayer* m_layer = nullptr;
    Ticker* m_ticker = nullptr;
    QList<AnnotationShape> m_shapes;
    double m_opacity = 0;
    const void* m_lastFrameData = nullptr;
    double m_lastFrameTime = -1;
};

}  // namespace corvallet
