#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <functional>

namespace corvallet {

class Popover;

// The slider symbol in the output section of a track's meter panel: a click
// opens the output mixer (sends and levels of the output buses) in a
// popover under it, a second click or a click outside closes it. The mixer
// itself belongs to the audio mixer views; the button is given a way to make
// it and stays away without one.
class LiveOutputMixerButton : public QAbstractButton {
    Q_OBJECT

public:
    // Makes the compact mixer (no bus selected) for a popover; called each
    // time the popover opens, the popover owns the result.
    using MixerFactory = std::function<QWidget*()>;

    explicit LiveOutputMixerButton(MixerFactory mixer, QWidget* parent = nullptr);
    ~LiveOutputMixerButton() override;

    // Whether the popover is asked for (the button's only state).
    bool isShowing() const { return m_showing; }
    void setShowing(bool showing);
    // The open popover's frame and the mixer inside it; null while closed.
    Popover* popover() const;
    QWidget* mixerView() const { return m_mixer; }

    static QString toolTipText() { return QStringLiteral("Output mixer, sends and levels"); }
    // The mixer's width inside the popover and the inset around it, in points.
    static constexpr int mixerWidth = 460;
    static constexpr int mixerInset = 8;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void showingChanged(bool showing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void openPopover();
    void closePopover();

    MixerFactory m_makeMixer;
    bool m_showing = false;
    // The press that closed the popover from over this button is not a
    // second click that opens it again.
    bool m_closedByThisPress = false;
    bool m_ignoreClick = false;
    QPointer<Popover> m_popover;
    QPointer<QWidget> m_mixer;
};

}  // namespace corvallet
