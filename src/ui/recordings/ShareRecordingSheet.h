#pragma once

#include "foundation/MainThread.h"
#include "project/ProjectRecording.h"

#include <QDialog>
#include <QUrl>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvallet {

// Hands a take to other people: the file itself (shown in its folder, or
// opened with another application) and the show's page on the cloud
// service when the show's cloud live notes are on.
class ShareRecordingSheet : public QDialog {
    Q_OBJECT

public:
    struct Services {
        QUrl cloudBaseURL;  // scheme and host, no trailing slash
        std::function<void(const QString& path)> reveal;
        std::function<void(const QUrl& url)> openURL;
        std::function<void(const QString& text)> copyText;
    };

    ShareRecordingSheet(const ProjectRecording& take, const std::optional<QUrl>& file,
                        const std::optional<QString>& cloudCode, Services services, QWidget* parent = nullptr);

    // "<show>, <label>" as the subtitle reads.
    static QString recordingTitle(const ProjectRecording& take);
    static QString recordingDetail(const ProjectRecording& take);
    // The show page's link; none without a code.
    static std::optional<QString> showPageLink(const QUrl& base, const std::optional<QString>& code);
    // Open acts only for a code that is one plain path segment.
    static bool isPlainSegment(const QString& code);

    void copyLink();
    void openLink();
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* openButton() const { return m_open; }
    const std::optional<QString>& link() const { return m_link; }
    // Whether the file was found (none while the check runs off the main thread).
    std::optional<bool> fileAvailable() const { return m_fileAvailable; }

private:
    Services m_services;
    std::optional<QString> m_code;
    std::optional<QString> m_link;
    QPushButton* m_copy = nullptr;
    QPushButton* m_open = nullptr;
    QWidget* m_filePart = nullptr;
    QLabel* m_missingFile = nullptr;
    std::optional<bool> m_fileAvailable;
    // The folder work's way back to this sheet, ended with it: none reaches
    // the main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
