#include "WindowAspectModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvallet {

namespace {
// The picture ratio's height for 1380 points of width.
constexpr double kBaseMinimumPictureHeight = WindowAspectModel::kBaseMinimumWidth * 9.0 / 16.0;

int windowAspectRound(double value)
{
    // std::lround rounds halves away from zero; a NaN from a broken
    // measurement must never reach the integer conversion.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::lround(value));
}

int visibleMaxX(const QRect& visible) { return visible.x() + visible.width(); }
int visibleMaxY(const QRect& visible) { return visible.y() + visible.height(); }
}  // namespace

int WindowAspectModel::aspectHeight(double width) const
{
    return windowAspectRound(m_chrome + (width - m_extra) * 9.0 / 16.0);
}

bool WindowAspectModel::screenFits(const QRect& visible) const
{
    return visible.width() >= m_extra + kBaseMinimumWidth && visible.height() >= m_chrome + kBaseMinimumPictureHeight;
}

bool WindowAspectModel::lockApplies(const QRect& visible, bool fullScreen) const
{
    return !fullScreen && screenFits(visible);
}

QSize WindowAspectModel::minimumSize(const QRect& visible) const
{
    const int width = std::min(visible.width(), windowAspectRound(m_extra + kBaseMinimumWidth));
    const int height = std::min(visible.height(), kBaseMinimumHeight);
    return {std::max(width, 0), std::max(height, 0)};
}

std::optional<QRect> WindowAspectModel::fittedFrame(const QRect& frame, const QRect& visible)
{
    if (visible.isEmpty() || visible.contains(frame))
        return std::nullopt;
    const int w = std::min(frame.width(), visible.width());
    const int h = std::min(frame.height(), visible.height());
    const int x = std::clamp(frame.x(), visible.x(), visibleMaxX(visible) - w);
    const int y = std::clamp(frame.y(), visible.y(), visibleMaxY(visible) - h);
    return QRect(x, y, w, h);
}

QSize WindowAspectModel::aspectSizeWithin(double width, const QRect& visible) const
{
    width = std::min<double>(visible.width(), width);
    double height = m_chrome + (width - m_extra) * 9.0 / 16.0;
    if (height > visible.height()) {
        height = visible.height();
        width = m_extra + (height - m_chrome) * 16.0 / 9.0;
    }
    return {windowAspectRound(width), windowAspectRound(height)};
}

std::optional<QSize> WindowAspectModel::resizedSize(QSize proposed, const QRect& visible, bool fullScreen) const
{
    if (visible.isEmpty() || !lockApplies(visible, fullScreen))
        return std::nullopt;
    return aspectSizeWithin(proposed.width(), visible);
}

std::optional<QRect> WindowAspectModel::snappedFrame(const QRect& frame, const QRect& visible, bool fullScreen) const
{
    if (visible.isEmpty() || !lockApplies(visible, fullScreen))
        return std::nullopt;
    const QSize size = aspectSizeWithin(frame.width(), visible);
    const int w = size.width();
    const int h = size.height();
    if (std::abs(frame.width() - w) <= 1 && std::abs(frame.height() - h) <= 1)
        return std::nullopt;
    // The top and left edges stay, then the frame is moved inside the
    // visible area (the bottom edge last, so the window's lower part with
    // its status bar is what stays reachable when both cannot).
    int x = frame.x();
    int y = frame.y();
    if (x + w > visibleMaxX(visible))
        x = visibleMaxX(visible) - w;
    if (x < visible.x())
        x = visible.x();
    if (y < visible.y())
        y = visible.y();
    if (y + h > visibleMaxY(visible))
        y = visibleMaxY(visible) - h;
    return QRect(x, y, w, h);
}

bool WindowAspectModel::takeMeasuredContentHeight(double windowHeight, double modeAreaHeight)
{
    if (!(modeAreaHeight > 0) || !std::isfinite(windowHeight))
        return false;
    const double chrome = windowAspectRound(windowHeight - modeAreaHeight);
    if (std::abs(chrome - m_chrome) <= 1)
        return false;
    m_chrome = chrome;
    return true;
}

std::optional<QRect> WindowAspectModel::dockWidthChanged(double width, const QRect& frame, const QRect& visible)
{
    if (!std::isfinite(width) || width == m_extra)
        return std::nullopt;
    const double old = m_extra;
    m_extra = std::max(width, 0.0);
    const std::optional<QRect> before = std::exchange(m_frameBeforeDock, std::nullopt);
    const std::optional<QRect> opened = std::exchange(m_frameWithDock, std::nullopt);
    if (visible.isEmpty() || !screenFits(visible))
        return std::nullopt;
    // The dock closing on the window it opened on (nobody resized it since)
    // gives the window back the size it had before, and its place, wherever
    // the opening had to move or limit it; a window moved meanwhile keeps
    // that move.
    if (m_extra == 0 && before && opened && frame.size() == opened->size()) {
        const QRect back = before->translated(frame.topLeft() - opened->topLeft());
        return fittedFrame(back, visible).value_or(back);
    }
    int w = windowAspectRound(std::min<double>(visible.width(), frame.width() + m_extra - old));
    int h = aspectHeight(w);
    // The height that follows a width limited by the screen's may itself be
    // more than the screen holds: the width then follows the height.
    if (h > visible.height()) {
        h = visible.height();
        w = windowAspectRound(std::min<double>(visible.width(), m_extra + (h - m_chrome) * 16.0 / 9.0));
    }
    int x = frame.x();
    if (x + w > visibleMaxX(visible))
        x = std::max(visible.x(), visibleMaxX(visible) - w);
    const int y = std::clamp(frame.y(), visible.y(), std::max(visible.y(), visibleMaxY(visible) - h));
    const QRect result(x, y, w, h);
    if (old == 0 && m_extra > 0) {
        m_frameBeforeDock = frame;
        m_frameWithDock = result;
    }
    return result;
}

}  // namespace corvallet
