/*
 * Turns names, roles and e-mail addresses into the texts people see, and builds the role menu and
 * a random show name. Optional input first passes through trimmedOrEmpty, so an absent text and a
 * blank one take the same path. An "@" anywhere in a text marks it as an address rather than a
 * name. The menu takes its choices from crewRoles, which is also how a role outside the list is
 * recognised.
 */
#include "model/CrewLabels.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace corvallet {

namespace {

QString trimmedOrEmpty(const std::optional<QString>& text)
{
    return text ? text->trimmed() : QString();
}

QString escapedForOption(QString text)
{
    // "&" has to go first: the other way round, the "&" of a fresh "&lt;" would be escaped again
    // and "<" would end as "&amp;lt;". Quotes stay as they are, so the single-quoted attribute in
    // roleOptionsHTML needs role names without an apostrophe.
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return text;
}

const QStringList& adjectives()
{
    static const QStringList words{
        "Velvet",    "Midnight", "Golden",   "Crimson",  "Silver",  "Electric", "Wild",    "Hidden",    "Broken",
        "Silent",    "Roaring",  "Neon",     "Paper",    "Glass",   "Emerald",  "Scarlet", "Feral",     "Gilded",
        "Restless",  "Moonlit",  "Fabled",   "Wandering", "Radiant", "Smoky",   "Twilight", "Brass",    "Marble",
        "Wicked",    "Sapphire", "Ivory",    "Thunder",  "Whispering", "Painted", "Frozen", "Lucky"};
    return words;
}

const QStringList& nouns()
{
    static const QStringList words{
        "Curtain", "Overture", "Cabaret",   "Carousel",  "Ballroom", "Serenade",  "Masquerade", "Rhapsody",
        "Chandelier", "Encore", "Waltz",    "Requiem",   "Vagabonds", "Nightingale", "Circus",   "Parade",
        "Lantern", "Marquee",  "Fandango",  "Menagerie", "Aria",     "Spotlight", "Gala",       "Revels",
        "Tempest", "Fable",    "Sonata",    "Interlude", "Pantomime", "Follies",  "Jubilee"};
    return words;
}

}  // namespace

const QStringList& crewRoles()
{
    // The order here is the order of the menu. roleOptionsHTML finds "Other" by its text, so
    // renaming that entry would leave custom roles with no selected option.
    static const QStringList roles{
        "Director", "Associate Director", "Resident Director", "Stage Manager", "Deputy Stage Manager",
        "Assistant Stage Manager", "Company Manager", "Production Manager", "Technical Director", "Lighting (LX)",
        "Lighting Designer", "Sound (No1)", "Sound (No2)", "Audio 1", "Audio 2", "Sound Designer", "Video",
        "Video 1", "Video 2", "Video Director", "Video Designer", "Automation", "Flys", "Rigging",
        "Set / Scenic Designer", "Props", "Wardrobe", "Wigs / Hair / Makeup", "Pyro / SFX", "Musical Director",
        "Conductor", "Choreographer", "Dance Captain", "Producer", "Executive Producer", "General Manager", "Venue",
        "Front of House", "Creative", "Cast / Performer", "Other"};
    return roles;
}

QString operatorDisplayName(const std::optional<QString>& first, const std::optional<QString>& second,
                            const std::optional<QString>& third)
{
    for (const auto* candidate : {&first, &second, &third}) {
        const QString name = trimmedOrEmpty(*candidate);
        // A blank text, then an address, then " Sam " gives "Sam".
        if (!name.isEmpty() && !name.contains(QLatin1Char('@')))
            return name;
    }
    return QStringLiteral("Operator");
}

QString formatAuthorAndRole(const std::optional<QString>& name, const std::optional<QString>& role)
{
    const QString n = trimmedOrEmpty(name);
    const QString r = trimmedOrEmpty(role);
    // With both texts blank the result is empty too.
    if (n.isEmpty())
        return r;
    return r.isEmpty() ? n : n + QStringLiteral(" (") + r + QLatin1Char(')');
}

QString authorDisplayName(const std::optional<QString>& rawAuthor, const QList<AuthorRosterEntry>& roster)
{
    const QString author = trimmedOrEmpty(rawAuthor);
    // A blank author holds no "@" and comes back as empty text.
    if (!author.contains(QLatin1Char('@')))
        return author;
    for (const AuthorRosterEntry& entry : roster) {
        // Case is ignored, but only the author was trimmed: the roster's address is compared as it
        // stands.
        if (entry.email.compare(author, Qt::CaseInsensitive) != 0)
            continue;
        const QString name = trimmedOrEmpty(entry.name);
        if (!name.isEmpty() && !name.contains(QLatin1Char('@')))
            return name;
        // The first matching entry decides. If its name is blank or an address itself, later
        // entries for the same address are not tried and the local part is used.
        break;
    }
    // A text of "@" signs alone leaves no halves and is then taken whole.
    const QStringList halves = author.split(QLatin1Char('@'), Qt::SkipEmptyParts);
    // The local part is the first non-empty stretch between "@" signs.
    const QString local = halves.isEmpty() ? author : halves.first();
    static const QRegularExpression separators(QStringLiteral("[.\\-_+]"));
    const QStringList pieces = local.split(separators, Qt::SkipEmptyParts);
    // A local part of separators alone, such as "._.", holds no words and is shown as it is.
    if (pieces.isEmpty())
        return local;
    QStringList words;
    // Only the first letter is raised and the rest keeps its case: "mcKay" becomes "McKay", not
    // "Mckay".
    for (const QString& piece : pieces)
        words.append(piece.left(1).toUpper() + piece.mid(1));
    return words.join(QLatin1Char(' '));
}

QString roleOptionsHTML(const std::optional<QString>& selectedRole)
{
    const QString selected = trimmedOrEmpty(selectedRole);
    // Compared exactly, so "video" counts as custom although "Video" is in the list.
    const bool custom = !selected.isEmpty() && !crewRoles().contains(selected);
    QString html = QStringLiteral("<option value=''>Role / department (optional)</option>");
    for (const QString& role : crewRoles()) {
        const QString escaped = escapedForOption(role);
        // With no role given, no option is marked and a browser shows the first one, whose value
        // is empty.
        const bool isSelected = role == selected || (role == QLatin1String("Other") && custom);
        html += QStringLiteral("<option value='") + escaped + QLatin1Char('\'')
                + (isSelected ? QStringLiteral(" selected") : QString()) + QLatin1Char('>') + escaped
                + QStringLiteral("</option>");
    }
    return html;
}

QString suggestedShowName()
{
    auto* random = QRandomGenerator::system();
    // bounded(n) gives 0 to n - 1, so the index stays in range and each word can be drawn. The
    // word lists must not be empty.
    const QString& adjective = adjectives().at(random->bounded(static_cast<int>(adjectives().size())));
    const QString& noun = nouns().at(random->bounded(static_cast<int>(nouns().size())));
    return QStringLiteral("The ") + adjective + QLatin1Char(' ') + noun;
}

}  // namespace corvallet
