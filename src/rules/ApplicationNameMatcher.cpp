/*
 * Decides whether a name belongs to an installed application by comparing its lower-cased and
 * normalized forms against a prepared name set, then testing containment in both directions. The
 * constructor fills hash sets for exact lookups and builds a sorted table of every suffix of the
 * long members plus an Aho-Corasick automaton over them. These tables become read-only and are
 * shared by all copies. matches() tries the exact lookups first, then the automaton (a member
 * inside the name) and the suffix table (the name inside a member).
 */
#include "rules/ApplicationNameMatcher.h"

#include "ownership/InstalledAppIndex.h"
#include "platform/Context.h"
#include "platform/Text.h"

#include <algorithm>

namespace sw {

namespace {

// Applies to both sides: members shorter than this never enter the containment tables, and names
// shorter than this skip containment in matches(). A member "vim" therefore only matches a name
// whose forms equal it.
constexpr qsizetype shortestContainedName = 4;

} // namespace

NameForms nameForms(const QString& name)
{
    NameForms forms;
    forms.name = plainTextKey(name);
    forms.lowercased = plainTextKey(fullLowercase(forms.name));
    forms.normalized = normalizedName(forms.lowercased);
    return forms;
}

ApplicationNameMatcher::ApplicationNameMatcher(const NameSet& names)
{
    auto tables = std::make_shared<Tables>();
    for (const QString& member : names) {
        if (member.isEmpty())
            continue;
        const NameForms forms = nameForms(member);
        // The member is compared as stored (it is lower-cased already) and by its normalized form.
        tables->lowercased.insert(forms.name);
        // The as-stored form is inserted before this check, so "foo-bar" and "foo_bar" both count
        // for exact lookup. Only the first of them reaches longMembers, which keeps each
        // normalized form there once.
        if (tables->normalized.contains(forms.normalized))
            continue;
        tables->normalized.insert(forms.normalized);
        // Example: "notes" (5 characters) is kept for containment; "note" (4) is kept too; "app"
        // (3) is not.
        if (characterCount(forms.normalized) >= shortestContainedName)
            tables->longMembers.append(forms.normalized);
    }
    // Runs while the tables are still mutable; after the move below they are only reached through
    // a pointer to const.
    buildContainment(*tables);
    m_tables = std::move(tables);
}

void ApplicationNameMatcher::buildContainment(Tables& tables)
{
    auto& longMembers = tables.longMembers;
    auto& suffixes = tables.suffixes;
    auto& states = tables.states;
    // Containment is a question of code units, as QString::contains answers it.
    for (qsizetype member = 0; member < longMembers.size(); ++member) {
        // A member of n code units gives n suffixes, so the table grows with the total length of
        // the long members.
        for (qsizetype start = 0; start < longMembers[member].size(); ++start)
            suffixes.push_back({member, start});
    }
    const auto suffixText = [&](const Suffix& suffix) {
        return QStringView(longMembers[suffix.member]).sliced(suffix.start);
    };
    // Sorted by raw UTF-16 code units, the same order the lower_bound in isInsideLongMember()
    // compares by. Without that match the binary search would be invalid.
    std::sort(suffixes.begin(), suffixes.end(), [&](const Suffix& a, const Suffix& b) {
        const QStringView left = suffixText(a);
        const QStringView right = suffixText(b);
        return std::lexicographical_compare(left.utf16(), left.utf16() + left.size(), right.utf16(),
                                            right.utf16() + right.size());
    });

    // The automaton: a trie of the long members, then the fallbacks breadth first.
    states.assign(1, State{});
    for (const QString& member : longMembers) {
        int state = 0;
        for (const QChar unit : member) {
            auto& moves = states[std::size_t(state)].moves;
            // Moves stay sorted by unit, because each new move is inserted at its lower_bound
            // position; move() relies on this for its binary search.
            const auto found = std::lower_bound(moves.begin(), moves.end(), std::pair(char16_t(unit.unicode()), 0),
                                                [](const auto& a, const auto& b) { return a.first < b.first; });
            if (found != moves.end() && found->first == unit.unicode()) {
                state = found->second;
                continue;
            }
            // The insert comes before push_back because push_back may reallocate states, which
            // would leave `moves` dangling.
            const int added = int(states.size());
            moves.insert(found, {char16_t(unit.unicode()), added});
            states.push_back(State{});
            state = added;
        }
        states[std::size_t(state)].endsMember = true;
    }
    std::vector<int> queue;
    // The root's children keep fallback 0, so the breadth-first pass starts from them.
    for (const auto& [unit, child] : states[0].moves)
        queue.push_back(child);
    // Breadth-first order means each fallback, being shallower, is final before any of its
    // children read its fallback or endsMember.
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const int state = queue[next];
        for (const auto& [unit, child] : states[std::size_t(state)].moves) {
            // Walks the parent's fallback chain to find the longest proper suffix that can be
            // extended by this unit.
            int fallback = states[std::size_t(state)].fallback;
            int target = -1;
            while (true) {
                const auto& moves = states[std::size_t(fallback)].moves;
                const auto found = std::lower_bound(moves.begin(), moves.end(), std::pair(unit, 0),
                                                    [](const auto& a, const auto& b) { return a.first < b.first; });
                if (found != moves.end() && found->first == unit) {
                    target = found->second;
                    break;
                }
                if (fallback == 0)
                    break;
                fallback = states[std::size_t(fallback)].fallback;
            }
            State& childState = states[std::size_t(child)];
            childState.fallback = target < 0 ? 0 : target;
            // With members "xnotes" and "note", the state for "xnote" falls back to "note" and
            // inherits endsMember. holdsLongMember() then reports a hit there without having to
            // walk fallbacks itself.
            childState.endsMember = childState.endsMember || states[std::size_t(childState.fallback)].endsMember;
            queue.push_back(child);
        }
    }
}

// Follows fallbacks until some state has a move on `unit`; with no move even at the root, it stays
// at the root.
int ApplicationNameMatcher::move(int state, char16_t unit) const
{
    const std::vector<State>& states = m_tables->states;
    while (true) {
        const auto& moves = states[std::size_t(state)].moves;
        const auto found = std::lower_bound(moves.begin(), moves.end(), std::pair(unit, 0),
                                            [](const auto& a, const auto& b) { return a.first < b.first; });
        if (found != moves.end() && found->first == unit)
            return found->second;
        if (state == 0)
            return 0;
        state = states[std::size_t(state)].fallback;
    }
}

bool ApplicationNameMatcher::isInsideLongMember(QStringView normalizedName) const
{
    const std::vector<Suffix>& suffixes = m_tables->suffixes;
    const QStringList& longMembers = m_tables->longMembers;
    const char16_t* name = normalizedName.utf16();
    const auto size = std::size_t(normalizedName.size());
    // The first suffix not before the name; it begins with the name if any suffix does.
    const auto found = std::lower_bound(suffixes.begin(), suffixes.end(), normalizedName, [&](const Suffix& suffix, QStringView) {
        const QStringView text = QStringView(longMembers[suffix.member]).sliced(suffix.start);
        return std::lexicographical_compare(text.utf16(), text.utf16() + text.size(), name, name + size);
    });
    if (found == suffixes.end())
        return false;
    const QStringView text = QStringView(longMembers[found->member]).sliced(found->start);
    // Example: the name "note" finds the suffix "notes" of "mynotes" and is inside it; if it found
    // "nouveau" instead, the prefix test fails.
    return std::size_t(text.size()) >= size && std::equal(name, name + size, text.utf16());
}

bool ApplicationNameMatcher::holdsLongMember(QStringView normalizedName) const
{
    int state = 0;
    // Stops at the first position where some long member ends.
    for (const QChar unit : normalizedName) {
        state = move(state, unit.unicode());
        if (m_tables->states[std::size_t(state)].endsMember)
            return true;
    }
    return false;
}

namespace {

// The matcher of the installed-application name set, kept with the services in force.
struct InstalledApplicationsMatcher {
    DerivedValue<NameSet, ApplicationNameMatcher> matcher;
};

} // namespace

ApplicationNameMatcher ApplicationNameMatcher::installedApplications()
{
    // The name set is read from the index on each call; the lambda builds a matcher only when
    // DerivedValue asks for one.
    const NameSet names = InstalledAppIndex::shared().installedApplicationNames();
    return Context::shared<InstalledApplicationsMatcher>().matcher.get(
        names, [](const NameSet& source) { return ApplicationNameMatcher(source); });
}

bool ApplicationNameMatcher::matches(const QString& lowercasedName, const QString& normalizedName) const
{
    if (m_tables->lowercased.contains(lowercasedName) || m_tables->normalized.contains(normalizedName))
        return true;
    // With no long members, neither containment test can succeed, so both are skipped.
    if (m_tables->longMembers.isEmpty() || characterCount(normalizedName) < shortestContainedName)
        return false;
    return holdsLongMember(normalizedName) || isInsideLongMember(normalizedName);
}

bool isOwnedByInstalledApplication(const QString& name, const QString& lowercasedName, const QString& normalizedName,
                                   const ApplicationNameMatcher& applicationNames)
{
    // The bundle-identifier test uses `name` unchanged and runs only when no name-set match was
    // found.
    return applicationNames.matches(lowercasedName, normalizedName) || InstalledAppIndex::shared().isInstalled(name);
}

} // namespace sw
