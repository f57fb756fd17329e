#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace corvallet {

class SherpaModelDownloader;
class UserDefaults;
class VoiceCallRecognizer;

// The sheet in which the trainee prepares voice calling: the speech engine,
// the optional voice model (fetched and removed here; nothing loads it),
// the permissions, the voice input, its level and a test with a spoken call.
// Opening it starts listening at once with the chosen input; closing it
// leaves the recogniser as it is. Main thread only.
class VoiceSetupSheet : public QDialog {
    Q_OBJECT
public:
    struct InputDevice {
        QString uid;
        QString name;
    };
    struct Inputs {
        VoiceCallRecognizer* voice = nullptr;
        QList<InputDevice> inputDevices;
        // The trainer's choice of voice input; empty is the shared recording input.
        std::function<QString()> inputDeviceID;
        std::function<void(const QString&)> setInputDeviceID;
        QStringList contextual;
        bool wasListening = false;
        std::function<void()> onClose;
        // Where the voice model address setting is read.
        UserDefaults* defaults = nullptr;
        // The model folder; empty: the user's data folder.
        QString modelFolder;
    };

    explicit VoiceSetupSheet(Inputs inputs, QWidget* parent = nullptr);
    ~VoiceSetupSheet() override;

    static QString objectNameForSheet() { return QStringLiteral("voiceSetupSheet"); }
    // "engine: … mic: ✓ …"
    static QString statusLine(const VoiceCallRecognizer& voice);
    // The model row's line for the downloader's state.
    static QString modelStatusText(const SherpaModelDownloader& downloader, const QString& engineName);

    SherpaModelDownloader* modelDownloader() const { return m_downloader.get(); }
    void chooseInput(const QString& uid);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshModel();
    void restartListening();

    Inputs m_inputs;
    std::unique_ptr<SherpaModelDownloader> m_downloader;
    bool m_appeared = false;
    QLabel* m_engine = nullptr;
    QLabel* m_modelStatus = nullptr;
    QPushButton* m_modelButton = nullptr;
    QWidget* m_modelBusy = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerText = nullptr;
    QComboBox* m_picker = nullptr;
    QLabel* m_pickerHint = nullptr;
    QWidget* m_level = nullptr;
    QLabel* m_mic = nullptr;
    QPushButton* m_listenButton = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_transcript = nullptr;
    QWidget* m_recognisedRow = nullptr;
    QLabel* m_recognised = nullptr;
};

}  // namespace corvallet
