#pragma once

#include "model/AppStateTypes.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace corvallet {

class AppState;

// The mode area: the live recording screen as the first layer in every mode
// (taking no clicks and drawing nothing outside live mode, so its take and
// notes keep running), and over it the playback or director screen while
// their mode is active. Those two are built by a factory per mode each time
// their mode is entered and destroyed when it is left (their settings live
// in the settings store, their view state does not survive).
class ScreenHost : public QWidget {
    Q_OBJECT

public:
    // Builds a mode's screen as a child of `parent`; null leaves the layer
    // empty.
    using ScreenFactory = std::function<QWidget*(QWidget* parent)>;

    // `live` becomes the host's child and first layer; `state` (required)
    // gives the mode.
    ScreenHost(AppState& state, QWidget* live, QWidget* parent = nullptr);

    void setScreenFactory(AppMode mode, ScreenFactory factory);

    QWidget* liveScreen() const { return m_live; }
    // The playback or director screen while its mode is active, else null.
    QWidget* modeScreen() const { return m_modeScreen; }
    AppMode shownMode() const { return m_shownMode; }

signals:
    // The mode area's height changed (the window's aspect keeper follows it).
    void heightChanged(int height);
    void modeScreenChanged(QWidget* screen);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyMode();

    QPointer<AppState> m_state;
    QPointer<QWidget> m_live;
    QPointer<QWidget> m_modeScreen;
    QStackedLayout* m_layers = nullptr;
    ScreenFactory m_playbackFactory;
    ScreenFactory m_directorFactory;
    AppMode m_shownMode = AppMode::live;
};

}  // namespace corvallet
