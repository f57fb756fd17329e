#pragma once

#include <QObject>
#include <QPointer>

class QHBoxLayout;
class QWidget;

namespace corvallet {

class ToolbarSilentAudioChip;

// Keeps the toolbar row's controls whole on a narrow window: when the row's
// items at their least width would not fit it, the silence chip gives up its
// words (it keeps its symbol and duration), so Record, Note and Stop are
// never squeezed. Watches the row's size and layout.
class ToolbarRowFit : public QObject {
public:
    ToolbarRowFit(QWidget* row, QHBoxLayout* layout, ToolbarSilentAudioChip* chip);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fit();

    QWidget* m_row;
    QHBoxLayout* m_layout;
    QPointer<ToolbarSilentAudioChip> m_chip;
};

}  // namespace corvallet
