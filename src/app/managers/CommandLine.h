#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvallet {

// The command line as every Linux program reads it: --help and --version
// answer and end the process before anything starts (no window, no port, no
// log), and an option the program does not know is an error, not ignored.
class CommandLine {
public:
    // Before the application object exists: the exit status when the
    // process ends at once (it printed the help or the version), none when it
    // starts. Only whole words count (--help, -h, --version, -v), and nothing
    // after a "--".
    static std::optional<int> answerAtOnce(int argc, const char* const* argv);
    // Once Qt has taken its own options (-platform, -style, ...) out of the
    // arguments (the program's name first): the first option left that the
    // program does not know, none when all are known.
    static std::optional<QString> unknownOption(const QStringList& arguments);

    static QString usage();
    static QString versionText();
};

}  // namespace corvallet
