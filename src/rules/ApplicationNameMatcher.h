#pragma once

#include "ownership/NameSets.h"

#include <QSet>
#include <QString>

#include <QStringList>
#include <QStringView>

#include <memory>
#include <utility>
#include <vector>

namespace sw {

// A name in the forms the ownership tests compare. Names are taken in their canonical composition
// (NFC) first, so a name stored decomposed on disk matches the same name written composed.
struct NameForms {
    QString name;       // as given, composed
    QString lowercased; // fully lower-cased
    QString normalized; // lower-cased without "-", "_", " " and "."
};

// The three forms of `name`.
NameForms nameForms(const QString& name);

// The installed-application name set, prepared once so that many names can be tested against it
// cheaply. A plain value whose copies share the prepared tables; safe to share between threads.
class ApplicationNameMatcher {
public:
    // Prepares `names` (lower-cased and normalized names and identifiers of the installed
    // applications); empty members are left out.
    explicit ApplicationNameMatcher(const NameSet& names);

    // The current installed-application name set of the installed-application index. Prepared
    // once per name set and shared: threads that ask together wait for one preparation.
    static ApplicationNameMatcher installedApplications();

    // Whether some member equals the lower-cased name, has the same normalized form, or, when both
    // normalized forms have at least 4 characters, contains it or is contained in it.
    bool matches(const QString& lowercasedName, const QString& normalizedName) const;

private:
    // One place in the normalized members that are long enough to contain (at least 4
    // characters): the member and where a suffix of it starts.
    struct Suffix {
        qsizetype member;
        qsizetype start;
    };
    // A state of the automaton that finds the long members inside a name (Aho-Corasick): its
    // moves by code unit, sorted, the state of its longest proper suffix that is a state too, and
    // whether some long member ends here.
    struct State {
        std::vector<std::pair<char16_t, int>> moves;
        int fallback = 0;
        bool endsMember = false;
    };

    // What the constructor prepares; read-only afterwards.
    struct Tables {
        QSet<QString> lowercased;
        QSet<QString> normalized;
        QStringList longMembers;
        // Every suffix of the long members, in code-unit order.
        std::vector<Suffix> suffixes;
        std::vector<State> states;
    };

    static void buildContainment(Tables& tables);
    // Whether `normalizedName` lies inside some long member: it begins one of their suffixes.
    bool isInsideLongMember(QStringView normalizedName) const;
    // Whether some long member lies inside `normalizedName`.
    bool holdsLongMember(QStringView normalizedName) const;
    int move(int state, char16_t unit) const;

    std::shared_ptr<const Tables> m_tables;
};

// Whether an installed application owns the name given in its three forms: a member of the name
// set matches it (see ApplicationNameMatcher::matches), or else an installed application has the
// name, unchanged, as its bundle identifier. Safe to call from any thread.
bool isOwnedByInstalledApplication(const QString& name, const QString& lowercasedName, const QString& normalizedName,
                                   const ApplicationNameMatcher& applicationNames);

} // namespace sw
