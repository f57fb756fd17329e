#pragma once

#include "audio/ImportAudioTrackInfo.h"
#include "model/AudioChannelRoute.h"
#include "ui/kit/Binding.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace corvallet {

class Spinner;

// The sheet in which the user says what each channel of each audio track of
// a recording holds: programme, comms, aux, timecode or nothing. A view only:
// every menu change goes straight into the playback screen's route list
// through `routes`; the scan state arrives through `scanning` and `detected`
// while the sheet is open. Save hands back the used routes and Cancel only
// says so; the playback screen closes the sheet by clearing its request.
// Escape cancels and Return saves.
class ImportAudioMapSheet : public QDialog {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const QList<AudioChannelRoute>& routes)> onSave;
        std::function<void()> onCancel;
    };

    ImportAudioMapSheet(QString fileName, QList<ImportAudioTrackInfo> tracks, Binding<QList<AudioChannelRoute>> routes,
                        Binding<bool> scanning, Binding<std::optional<QString>> detected, Callbacks callbacks,
                        QWidget* parent = nullptr);

    int assignedRow(int track, int channel) const;
    void assignRow(int row, int track, int channel);
    bool hasSharedRows() const;
    static QString channelLabel(int channel, int channelCount);
    void save();

    // For tests: the parts a person reads and uses.
    QComboBox* rowMenu(int track, int channel) const;
    QLabel* detectedMark(int track, int channel) const;
    QLabel* statusLabel() const { return m_statusText; }
    Spinner* spinner() const { return m_spinner; }
    QLabel* sharedRowsWarning() const { return m_sharedWarning; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct ChannelLine {
        int track;
        int channel;
        QComboBox* menu;
        QLabel* detected;
    };

    void refresh();

    QList<ImportAudioTrackInfo> m_tracks;
    Binding<QList<AudioChannelRoute>> m_routes;
    Binding<bool> m_scanning;
    Binding<std::optional<QString>> m_detected;
    Callbacks m_callbacks;
    std::vector<ChannelLine> m_lines;
    Spinner* m_spinner = nullptr;
    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_sharedWarning = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace corvallet
