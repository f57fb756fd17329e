/*
 * Holds three fixed lookup tables: the crew roles in order, the department key each role files
 * under, and the display text for each department key. A role string leads to a label in two
 * steps: roleDepartments() turns it into a key, and departmentLabels() turns that key into text,
 * so "Pyro / SFX" gives "special_effects" and then "SFX". The tables are tied together only by
 * equal strings, and nothing here checks that they agree. A role or key respelled in one table
 * must be respelled in the others too.
 */
#include "NoteRoles.h"

namespace CorvalletKit::NoteRoles {

// Gives the roles in the order written here, which a caller can rely on. The two hashes below keep
// no order, so an ordered listing has to start from this one.
const QStringList& roles()
{
    // Built on the first call and kept for the rest of the run; C++ makes that first
    // initialisation safe when several threads call at once. Each entry is also the lookup key for
    // roleDepartments(), matched exactly, with case, spaces and brackets counted: "Sound (No1)" is
    // found there, "Sound (no1)" is not.
    static const QStringList list{
        QStringLiteral("Director"),
        QStringLiteral("Associate Director"),
        QStringLiteral("Resident Director"),
        QStringLiteral("Stage Manager"),
        QStringLiteral("Deputy Stage Manager"),
        QStringLiteral("Assistant Stage Manager"),
        QStringLiteral("Company Manager"),
        QStringLiteral("Production Manager"),
        QStringLiteral("Technical Director"),
        QStringLiteral("Lighting (LX)"),
        QStringLiteral("Lighting Designer"),
        QStringLiteral("Sound (No1)"),
        QStringLiteral("Sound (No2)"),
        QStringLiteral("Audio 1"),
        QStringLiteral("Audio 2"),
        QStringLiteral("Sound Designer"),
        QStringLiteral("Video"),
        QStringLiteral("Video 1"),
        QStringLiteral("Video 2"),
        QStringLiteral("Video Director"),
        QStringLiteral("Video Designer"),
        QStringLiteral("Automation"),
        QStringLiteral("Flys"),
        QStringLiteral("Rigging"),
        QStringLiteral("Set / Scenic Designer"),
        QStringLiteral("Props"),
        QStringLiteral("Wardrobe"),
        QStringLiteral("Wigs / Hair / Makeup"),
        QStringLiteral("Pyro / SFX"),
        QStringLiteral("Musical Director"),
        QStringLiteral("Conductor"),
        QStringLiteral("Choreographer"),
        QStringLiteral("Dance Captain"),
        QStringLiteral("Producer"),
        QStringLiteral("Executive Producer"),
        QStringLiteral("General Manager"),
        QStringLiteral("Venue"),
        QStringLiteral("Front of House"),
        QStringLiteral("Creative"),
        QStringLiteral("Cast / Performer"),
        QStringLiteral("Other"),
};
    // The reference stays good after the call because the list is static. A caller's own copy
    // shares the data until it is changed, and changing it leaves this list as it was.
    return list;
}

// The department can't be worked out from the wording of a role: "Technical Director" files under
// "stage_management", "Musical Director" under "sound" and "Video Director" under "video". A new
// role therefore needs its own row as well as its entry in roles().
const QHash<QString, QString>& roleDepartments()
{
    // Every role but "Other", which files under no department of its own.
    static const QHash<QString, QString> table{
        {QStringLiteral("Director"), QStringLiteral("direction")},
        {QStringLiteral("Associate Director"), QStringLiteral("direction")},
        {QStringLiteral("Resident Director"), QStringLiteral("direction")},
        {QStringLiteral("Creative"), QStringLiteral("direction")},
        {QStringLiteral("Choreographer"), QStringLiteral("direction")},
        {QStringLiteral("Dance Captain"), QStringLiteral("direction")},
        {QStringLiteral("Stage Manager"), QStringLiteral("stage_management")},
        {QStringLiteral("Deputy Stage Manager"), QStringLiteral("stage_management")},
        {QStringLiteral("Assistant Stage Manager"), QStringLiteral("stage_management")},
        {QStringLiteral("Company Manager"), QStringLiteral("stage_management")},
        {QStringLiteral("Production Manager"), QStringLiteral("stage_management")},
        {QStringLiteral("Technical Director"), QStringLiteral("stage_management")},
        {QStringLiteral("Lighting (LX)"), QStringLiteral("lighting")},
        {QStringLiteral("Lighting Designer"), QStringLiteral("lighting")},
        {QStringLiteral("Sound (No1)"), QStringLiteral("sound")},
        {QStringLiteral("Sound (No2)"), QStringLiteral("sound")},
        {QStringLiteral("Audio 1"), QStringLiteral("sound")},
        {QStringLiteral("Audio 2"), QStringLiteral("sound")},
        {QStringLiteral("Sound Designer"), QStringLiteral("sound")},
        {QStringLiteral("Musical Director"), QStringLiteral("sound")},
        {QStringLiteral("Conductor"), QStringLiteral("sound")},
        {QStringLiteral("Video"), QStringLiteral("video")},
        {QStringLiteral("Video 1"), QStringLiteral("video")},
        {QStringLiteral("Video 2"), QStringLiteral("video")},
        {QStringLiteral("Video Director"), QStringLiteral("video")},
        {QStringLiteral("Video Designer"), QStringLiteral("video")},
        {QStringLiteral("Automation"), QStringLiteral("automation")},
        {QStringLiteral("Flys"), QStringLiteral("automation")},
        {QStringLiteral("Rigging"), QStringLiteral("automation")},
        {QStringLiteral("Set / Scenic Designer"), QStringLiteral("scenic")},
        {QStringLiteral("Props"), QStringLiteral("props")},
        {QStringLiteral("Wardrobe"), QStringLiteral("wardrobe")},
        {QStringLiteral("Wigs / Hair / Makeup"), QStringLiteral("wardrobe")},
        {QStringLiteral("Pyro / SFX"), QStringLiteral("special_effects")},
        {QStringLiteral("Cast / Performer"), QStringLiteral("cast")},
        {QStringLiteral("Producer"), QStringLiteral("production")},
        {QStringLiteral("Executive Producer"), QStringLiteral("production")},
        {QStringLiteral("General Manager"), QStringLiteral("production")},
        {QStringLiteral("Venue"), QStringLiteral("production")},
        {QStringLiteral("Front of House"), QStringLiteral("production")},
};
    // Looking up "Other" or an unknown role with value() gives a null string unless the caller
    // passes a default, so callers have to allow for no department.
    return table;
}

// Maps the stable key to the text people read, so a label can be reworded without touching the
// keys in roleDepartments().
const QHash<QString, QString>& departmentLabels()
{
    // Every department named in roleDepartments() has a row here. "general" is the one key that no
    // role maps to, so it is never reached by way of a role. If a key were listed twice, the later
    // row would silently win.
    static const QHash<QString, QString> table{
        {QStringLiteral("direction"), QStringLiteral("Direction")},
        {QStringLiteral("stage_management"), QStringLiteral("Stage Management")},
        {QStringLiteral("lighting"), QStringLiteral("Lighting")},
        {QStringLiteral("sound"), QStringLiteral("Sound")},
        {QStringLiteral("video"), QStringLiteral("Video")},
        {QStringLiteral("automation"), QStringLiteral("Automation")},
        {QStringLiteral("scenic"), QStringLiteral("Scenic")},
        {QStringLiteral("props"), QStringLiteral("Props")},
        {QStringLiteral("wardrobe"), QStringLiteral("Wardrobe")},
        {QStringLiteral("special_effects"), QStringLiteral("SFX")},
        {QStringLiteral("cast"), QStringLiteral("Cast")},
        {QStringLiteral("production"), QStringLiteral("Production")},
        {QStringLiteral("general"), QStringLiteral("General")},
};
    // Labels aren't just capitalised keys ("special_effects" reads "SFX"), so the text has to come
    // from this table.
    return table;
}

}  // namespace CorvalletKit::NoteRoles
