#pragma once

#include <QRect>
#include <QUrl>

#include <functional>

namespace corvallet {

// The borderless window of the live display with the page in it, as the
// controller drives it; the application's is a web view (src/ui/stagedisplay),
// tests count what is asked of it. Dropping it closes the window.
class LiveDisplaySurface {
public:
    virtual ~LiveDisplaySurface() = default;
    // Covers `frame` (a whole screen, in desktop coordinates) and redraws.
    virtual void setFrame(const QRect& frame) = 0;
    // The page shown, or an empty URL before the first load.
    virtual QUrl currentURL() const = 0;
    // Loads `url` (the page reconnects by itself when the server is away).
    virtual void load(const QUrl& url) = 0;
    // Brings the window to the front and gives it the keyboard.
    virtual void bringToFront() = 0;

    // Told when the page asked for last has loaded (true) or failed
    // (false); a load cut short by the next one is not reported.
    void setOnLoadFinished(std::function<void(bool ok)> handler) { m_onLoadFinished = std::move(handler); }
    bool hasOnLoadFinished() const { return bool(m_onLoadFinished); }
    // The surface reports the end of the load asked for last.
    void reportLoadFinished(bool ok)
    {
        if (m_onLoadFinished)
            m_onLoadFinished(ok);
    }

private:
    std::function<void(bool ok)> m_onLoadFinished;
};

}  // namespace corvallet
