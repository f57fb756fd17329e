/*
 * Stacks the live screen and at most one mode screen in a layout that shows all its layers. The
 * mode signal, the constructor and setScreenFactory lead into applyMode, which removes the old
 * screen, builds the new one from its factory and announces the result. m_shownMode and
 * m_modeScreen together tell it whether there is anything to do.
 */
#include "ScreenHost.h"

#include "appstate/AppState.h"

#include <QResizeEvent>
#include <QStackedLayout>

namespace corvallet {

ScreenHost::ScreenHost(AppState& state, QWidget* live, QWidget* parent) : QWidget(parent), m_state(&state), m_live(live)
{
    setObjectName(QStringLiteral("screenHost"));
    m_layers = new QStackedLayout(this);
    m_layers->setStackingMode(QStackedLayout::StackAll);
    m_layers->setContentsMargins(0, 0, 0, 0);
    if (live) {
        live->setParent(this);
        m_layers->addWidget(live);
    }
    connect(&state, &AppState::modeStateChanged, this, &ScreenHost::applyMode);
    applyMode();
}

void ScreenHost::setScreenFactory(AppMode mode, ScreenFactory factory)
{
    if (mode == AppMode::playback)
        m_playbackFactory = std::move(factory);
    else if (mode == AppMode::director)
        m_directorFactory = std::move(factory);
    // A factory given while its mode is already shown builds the screen now.
    if (m_state && m_state->modeState() == mode && mode != AppMode::live) {
        // Makes applyMode see a change, so a screen built by an earlier factory is replaced too.
        m_shownMode = AppMode::live;
        applyMode();
    }
}

void ScreenHost::applyMode()
{
    if (!m_state)
        return;
    const AppMode mode = m_state->modeState();
    const bool live = mode == AppMode::live;
    // The live screen stays in place under the others, letting every click
    // through; it stops drawing its picture itself outside live mode.
    if (m_live)
        m_live->setAttribute(Qt::WA_TransparentForMouseEvents, !live);
    // A mode other than live that has no screen falls through, so its factory is tried again at
    // the next call.
    if (mode == m_shownMode && (live || m_modeScreen))
        return;
    m_shownMode = mode;
    if (m_modeScreen) {
        QWidget* old = m_modeScreen;
        m_modeScreen = nullptr;
        m_layers->removeWidget(old);
        old->hide();
        // Deferred, since the mode may change from within a handler of the old screen itself.
        old->deleteLater();
    }
    // The conditional yields a temporary copy, which the reference keeps alive to the end of the
    // function.
    const ScreenFactory& factory = mode == AppMode::playback ? m_playbackFactory
                                 : mode == AppMode::director ? m_directorFactory
                                                             : ScreenFactory();
    if (factory) {
        if (QWidget* screen = factory(this)) {
            screen->setParent(this);
            m_layers->addWidget(screen);
            screen->show();
            screen->raise();
            m_modeScreen = screen;
        }
    }
    emit modeScreenChanged(m_modeScreen);
}

void ScreenHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().height() != event->oldSize().height())
        emit heightChanged(event->size().height());
}

}  // namespace corvallet
