/*
 * Compares shows by a reduced key, so spelling differences in case, spaces and punctuation do not
 * matter. foreignShowName goes by the recording's stored show name first and its filename second,
 * while match looks up a stored name among the recent projects.
 */
#include "project/ProjectSuggestion.h"

#include <QFileInfo>

namespace corvallet {

namespace {

// Written in the form showKey produces, so "New Project" and "new-project" both match.
bool isPlaceholderKey(const QString& key)
{
    return key == QLatin1String("newproject") || key == QLatin1String("newshow");
}

QString baseName(const QString& filename)
{
    // The name without its last extension ("Hamlet.final.mov" -> "Hamlet.final").
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not taken as the start of an extension, so ".mov" stays whole.
    return dot > 0 ? filename.left(dot) : filename;
}

}  // namespace

QString ProjectSuggestion::showKey(const QString& text)
{
    QString key;
    key.reserve(text.size());
    const QString lower = text.toLower();
    // Walks whole code points, so a letter stored as a surrogate pair is tested as one character.
    // "Romeo & Juliet 2" gives "romeojuliet2".
    for (const char32_t codePoint : lower.toUcs4()) {
        if (QChar::isLetterOrNumber(codePoint)) {
            key.append(QString::fromUcs4(&codePoint, 1));
        }
    }
    return key;
}

std::optional<QString> ProjectSuggestion::foreignShowName(
    const std::optional<QString>& recordingShowName, const QString& recordingFilename,
    const QString& projectName)
{
    const QString projectKey = showKey(projectName);
    if (projectKey.isEmpty() || isPlaceholderKey(projectKey)) {
        return std::nullopt;
    }
    if (recordingShowName) {
        const QString trimmed = recordingShowName->trimmed();
        const QString key = showKey(trimmed);
        // A stored name without letters or digits says nothing, so the filename decides instead.
        if (!key.isEmpty()) {
            if (key == projectKey) {
                return std::nullopt;
            }
            return trimmed;
        }
    }
    const QString base = baseName(recordingFilename);
    // For project "Hamlet", "Hamlet_Tech_3.mov" has the key "hamlettech3" and counts as its own.
    if (showKey(base).startsWith(projectKey)) {
        return std::nullopt;
    }
    const qsizetype underscore = base.indexOf(QLatin1Char('_'));
    if (underscore < 0) {
        return std::nullopt;
    }
    // "Macbeth_Show_1" gives "Macbeth".
    const QString prefix = base.left(underscore);
    if (showKey(prefix).isEmpty()) {
        return std::nullopt;
    }
    return prefix;
}

std::optional<ProjectSuggestion::Match> ProjectSuggestion::match(
    const std::optional<QString>& recordingShowName, const QString& openShowName,
    const QList<QUrl>& recentProjectURLs)
{
    if (!recordingShowName) {
        return std::nullopt;
    }
    const QString trimmed = recordingShowName->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString key = showKey(trimmed);
    // An empty key would equal that of any project name made only of punctuation.
    if (key.isEmpty() || key == showKey(openShowName)) {
        return std::nullopt;
    }
    for (const QUrl& url : recentProjectURLs) {
        const QString name = baseName(QFileInfo(url.toLocalFile()).fileName());
        if (showKey(name) != key) {
            continue;
        }
        // Only the first project of that name counts, even when its file is gone.
        if (!QFileInfo::exists(url.toLocalFile())) {
            return std::nullopt;
        }
        return Match{url, trimmed};
    }
    return std::nullopt;
}

}  // namespace corvallet
