#pragma once

#include "audio/OutputBus.h"

#include <QList>
#include <QPointer>
#include <QSlider>
#include <QUuid>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvallet {

class AudioSetupManager;
class CompactGainSlider;
class LevelMeterWidget;
class SegmentedControl;

// The pan of one send: a mini horizontal slider over -1 ... 1 whose centre
// catches the knob (a move within 0.06 of it writes 0). Writes only on user
// moves; `setPan` from the owner's state writes nothing back.
class PanSlider : public QSlider {
    Q_OBJECT

public:
    explicit PanSlider(QWidget* parent = nullptr);
    float pan() const { return float(value()) / kSteps; }
    void setPan(float pan);

    static constexpr int kSteps = 1000;

signals:
    void panMoved(float pan);
};

// The mixer through which a recording under review is routed to the
// playback outputs: the routing summary (full form), the outputs with their
// meters and identification-tone badges, and for the selected output its
// carriage, the sends of the five playback sources with their pans and the
// MASTER level. Every edit goes to the audio setup at once, which stores it
// and reconfigures the output router. The compact form (the toolbar's
// popover) routes, balances and identifies outputs but neither adds nor
// re-addresses them.
//
// Published changes redraw values in place; rows are made again only when
// the outputs, the selection or the routing change shape, so a drag or an
// open entry survives a refresh, and level updates repaint only the meters.
class OutputMixerView : public QWidget {
    Q_OBJECT

public:
    OutputMixerView(AudioSetupManager& audioSetup, bool compact, QWidget* parent = nullptr);
    ~OutputMixerView() override;

    bool isCompact() const { return m_compact; }
    std::optional<QUuid> selectedID() const { return m_selectedID; }
    void select(const QUuid& id);
    // The output shown: the selected one, else the first; none without outputs.
    std::optional<int> effectiveSelection() const;

    // The names of rows 0 ... 4 as the mixer shows them.
    QStringList sourceNames() const;
    // The outputs row `row` plays on, ", "-joined, or "—".
    static QString routedOutputNames(const AudioSetupManager& audioSetup, int row);
    static QString channelLabel(const OutputBus& bus);
    static QString deviceName(const AudioSetupManager& audioSetup, const OutputBus& bus);
    static bool isStereo(const OutputBus& bus) { return bus.rightChannelIndex.has_value() || bus.channelIndex < 0; }
    static bool carriesTimecode(const AudioSetupManager& audioSetup, int bus);
    // Timecode: row 3 alone on the output; audio: row 3 off it, the rest kept.
    static void setCarriesTimecode(AudioSetupManager& audioSetup, int bus, bool timecode);
    // A cell outside the matrix changes nothing.
    static void setRouted(AudioSetupManager& audioSetup, int row, int bus, bool routed);
    static constexpr int kLTCRow = 3;
    static constexpr int kSourceRows = 5;

    // What tests look at.
    QList<QLabel*> summaryLabels() const { return m_summaryRoutes; }
    int outputRowCount() const { return int(m_rows.size()); }
    QWidget* outputRow(int index) const;
    QPushButton* rowBadge(int index) const;
    QPushButton* addButton() const { return m_add; }
    QLabel* detailTitle() const { return m_title; }
    QLabel* emptyText() const { return m_empty; }
    SegmentedControl* carriage() const { return m_carriage; }
    // The settings row (full form only).
    QLineEdit* nameField() const { return m_nameField; }
    QComboBox* deviceMenu() const { return m_deviceMenu; }
    QComboBox* channelMenu() const { return m_channelMenu; }
    QLineEdit* delayField() const { return m_delayField; }
    QPushButton* removeButton() const { return m_remove; }
    // The send rows shown, by source row.
    QList<int> shownSendRows() const;
    QCheckBox* sendCheckBox(int row) const;
    CompactGainSlider* sendGain(int row) const;
    PanSlider* sendPan(int row) const;
    QLabel* sendPanLabel(int row) const;
    // The opacity of a send row (0.45 while its source is not routed).
    qreal sendRowOpacity(int row) const;
    CompactGainSlider* masterGain() const { return m_master; }
    QPushButton* masterBadge() const { return m_masterBadge; }
    QLabel* timecodeHint() const { return m_timecodeHint; }
    QLabel* monoHint() const { return m_monoHint; }
    LevelMeterWidget* rowMeter(int index) const;
    int rebuildCount() const { return m_rebuilds; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct OutputRow;
    struct SendRow;

    const SendRow* sendRow(int row) const;
    void buildFrame();
    // Makes the rows again when the shape changed; otherwise refreshes in place.
    void sync();
    QString shapeKey() const;
    void rebuildList();
    void rebuildDetail();
    void buildSettingsRow(int bus);
    void refreshSettingsRow(const OutputBus& output);
    void showDelay(const OutputBus& output);
    void refreshValues();
    void refreshMeters();
    QPushButton* makeBadge(int bus, QSize size, int fontSize, int radius, QWidget* parent);
    void styleBadge(QPushButton* badge, int bus, int fontSize, int radius) const;

    AudioSetupManager& m_audio;
    bool m_compact;
    std::optional<QUuid> m_selectedID;
    QString m_shape;
    int m_rebuilds = 0;

    QList<QLabel*> m_summaryNames;
    QList<QLabel*> m_summaryRoutes;
    QPushButton* m_add = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QList<OutputRow*> m_rows;
    QWidget* m_detail = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_empty = nullptr;
    SegmentedControl* m_carriage = nullptr;
    QLineEdit* m_nameField = nullptr;
    QComboBox* m_deviceMenu = nullptr;
    QComboBox* m_channelMenu = nullptr;
    QLineEdit* m_delayField = nullptr;
    QPushButton* m_remove = nullptr;
    QList<SendRow*> m_sends;
    CompactGainSlider* m_master = nullptr;
    LevelMeterWidget* m_masterMeter = nullptr;
    QPushButton* m_masterBadge = nullptr;
    QLabel* m_timecodeHint = nullptr;
    QLabel* m_monoHint = nullptr;
};

}  // namespace corvallet
