#pragma once

#include <QRect>
#include <QSize>

#include <optional>

namespace corvallet {

// The geometry that keeps the main window's mode area (live picture, player,
// director screen) at 16:9 while the window is resized: the height that
// follows a width, the minimum size that fits the screen, the re-fit
// ("snap") and the sideways growth when the side dock opens. Plain values in
// and out, so every rule is tested with tables; WindowAspectKeeper applies
// the answers to the real window.
//
// Rectangles are the window's client area in screen coordinates (y grows
// downwards) and the screen's available area. `chrome` is the height of
// everything in that area that is not the mode area (toolbar, banners,
// dividers, bottom bar); `extra` the width of the side dock beside it.
class WindowAspectModel {
public:
    static constexpr int kBaseMinimumWidth = 1380;
    static constexpr int kBaseMinimumHeight = 720;
    static constexpr double kInitialChrome = 90;

    double chrome() const { return m_chrome; }
    double extra() const { return m_extra; }
    void setChrome(double chrome) { m_chrome = chrome; }

    // round(chrome + (width - extra) * 9/16), halves away from zero.
    int aspectHeight(double width) const;
    // The screen is large enough for the lock: at least extra + 1380 wide and
    // chrome + 776.25 (1380 * 9/16) high.
    bool screenFits(const QRect& visible) const;
    // The lock applies on a screen that fits, outside full screen.
    bool lockApplies(const QRect& visible, bool fullScreen) const;

    // The window's minimum size on `visible`: extra + 1380 by 720, each
    // limited to the visible area, so a small screen never gets a window
    // larger than itself.
    QSize minimumSize(const QRect& visible) const;

    // `frame` made to fit inside `visible`: no wider or higher than it and
    // moved onto it; none when it already fits (or there is no screen). A
    // window larger than a small screen is never left so by the minimum.
    static std::optional<QRect> fittedFrame(const QRect& frame, const QRect& visible);

    // The size a live resize to `proposed` ends at: the width is kept and
    // the height follows it while the lock applies, never past the visible
    // area (a height the screen cannot hold is the screen's, and the width
    // follows it); none when the lock does not apply (the window's own rules
    // decide).
    std::optional<QSize> resizedSize(QSize proposed, const QRect& visible, bool fullScreen) const;

    // The frame that re-fits `frame` to the aspect height, keeping its top
    // and left edges and moving it inside the visible area; none when nothing
    // is to change (lock off, or already within 1 point of the aspect size).
    std::optional<QRect> snappedFrame(const QRect& frame, const QRect& visible, bool fullScreen) const;

    // The mode area was laid out `modeAreaHeight` high in a window `windowHeight`
    // high: true when the chrome changed by more than 1 point (it is then
    // taken, and the caller re-fits the window).
    bool takeMeasuredContentHeight(double windowHeight, double modeAreaHeight);

    // The side dock is now `width` wide. Returns the frame the window moves
    // to (grown or shrunk sideways by the change, same mode area height,
    // kept on screen, never higher than it), none when the width is unchanged
    // or the screen does not fit the lock. The dock closing on the window as
    // its opening left it returns the frame the window had before it opened.
    std::optional<QRect> dockWidthChanged(double width, const QRect& frame, const QRect& visible);

private:
    // The aspect size for `width` limited to the visible area: no wider than
    // it, and a height it cannot hold is its height with the width following.
    QSize aspectSizeWithin(double width, const QRect& visible) const;

    double m_chrome = kInitialChrome;
    double m_extra = 0;
    // The window's frame before the dock opened and the frame its opening
    // gave, while the dock is open.
    std::optional<QRect> m_frameBeforeDock;
    std::optional<QRect> m_frameWithDock;
};

}  // namespace corvallet
