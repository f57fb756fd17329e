/*
 * Answers --help and --version from the raw argument vector and finds the first unknown option in
 * the list that Qt has already stripped. answerAtOnce comes first, before the application object
 * exists, and hands back an exit status instead of ending the process; unknownOption follows once
 * Qt has taken its options. Both stop at a lone "--" and keep no state between calls.
 */
#include "app/managers/CommandLine.h"

#include "foundation/AppInfo.h"

#include <cstdio>
#include <cstring>

namespace corvallet {

namespace {

// Options the program itself hands to a relaunch.
bool knownOption(const QString& argument)
{
    // Only the prefix is compared, so a malformed pid still counts as known here;
    // LaunchGuard::waitForEarlierInstance parses the number.
    return argument.startsWith(QLatin1String("--wait-for-pid="));
}

void print(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), to);
    std::fflush(to);
}

}  // namespace

std::optional<int> CommandLine::answerAtOnce(int argc, const char* const* argv)
{
    // The first match wins: "-h -v" prints the help alone, while a joined "-hv" matches nothing
    // and is left for unknownOption.
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            break;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            print(stdout, usage());
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
            print(stdout, versionText());
            return 0;
        }
    }
    return std::nullopt;
}

std::optional<QString> CommandLine::unknownOption(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            return std::nullopt;
        // A single "-" has size 1 and passes as a plain argument, as do file names and links.
        if (argument.size() > 1 && argument.startsWith(QLatin1Char('-')) && !knownOption(argument))
            return argument;
    }
    return std::nullopt;
}

QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: corvallet [OPTION]... [FILE | LINK]...\n"
        "Records theatre performances (video, audio and LTC) with every cue the show-control systems sent,\n"
        "collects crew notes and plays takes back on a cue timeline.\n"
        "\n"
        "Show files, recordings and corvallet: links given are opened, in the running Corvallet if there is one.\n"
        "Without a display (no DISPLAY or WAYLAND_DISPLAY) it runs headless, prints where its log file is and\n"
        "runs until interrupted.\n"
        "\n"
        "  -h, --help     show this help and exit\n"
        "  -v, --version  show the version and exit\n"
        "\n"
        "Qt's own options (-platform, -style, ...) are taken as well.\n");
}

QString CommandLine::versionText()
{
    // answerAtOnce calls this before the application object exists, so these AppInfo values must
    // not depend on one.
    return AppInfo::displayName() + QLatin1Char(' ') + AppInfo::version() + QStringLiteral(" (build ")
           + AppInfo::buildNumber() + QStringLiteral(")\n");
}

}  // namespace corvallet
