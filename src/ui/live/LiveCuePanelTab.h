#pragma once

#include <QAbstractButton>

namespace corvallet {

// The blue tab at the trailing edge that opens the live cue list panel
// ("CUES" with its chevron) or, beside a floating panel, closes it.
class LiveCuePanelTab : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { show, hide };

    explicit LiveCuePanelTab(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    QSize sizeHint() const override;

    static constexpr int kWidth = 34;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
};

}  // namespace corvallet
