#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvallet {

// Tells whether a recording belongs to another show and which recent project
// is that show's project. Names are compared by their show key.
struct ProjectSuggestion {
    struct Match {
        QUrl url;
        QString showName;

        bool operator==(const Match&) const = default;
    };

    // Lower-case letters and digits of `text`, everything else dropped.
    static QString showKey(const QString& text);

    // The other show the recording belongs to, or none when it belongs to the
    // open project or that cannot be told.
    static std::optional<QString> foreignShowName(const std::optional<QString>& recordingShowName,
                                                  const QString& recordingFilename,
                                                  const QString& projectName);

    // The recent project that is the recording's show's project.
    static std::optional<Match> match(const std::optional<QString>& recordingShowName,
                                      const QString& openShowName,
                                      const QList<QUrl>& recentProjectURLs);
};

}  // namespace corvallet
