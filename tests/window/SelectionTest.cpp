/*
 * Checks the selection and visible-row rules through a table of cases. Each case is a lambda that
 * renders its result as text, which is compared with an expected string. Rows builds leaves,
 * groups and application rows with fresh ids and remembers each id's name, so id sets can be
 * printed as sorted names. Lists builds four fixed trees once: cleanup, applications, leftovers
 * and sortable. It wraps selectedItems, toggledSelection, selectionState and visibleCategories so
 * that cases name rows instead of ids.
 */
#include "window/Selection.h"

#include "scan/ByteCountText.h"

#include <QHash>

#include <gtest/gtest.h>

#include <functional>

// Texts in failure messages as text.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace sw {
namespace {

// Small row trees, each row known by its unique name.
class Rows {
public:
    // A leaf cleaned by emptying its folder (or by `type`).
    CategoryItem leaf(const QString& name, const QString& path, qint64 size, CleanType type = clean::DeleteDirectory{})
    {
        // Every row gets a fresh id, and its rule gets another fresh id with the same path. Names
        // are therefore the only handle the cases use to reach rows.
        CategoryItem row;
        row.id = QUuid::createUuid();
        row.name = name;
        row.pathDescription = path;
        row.sizeBytes = size;
        row.sizeString = formatByteCount(size);
        row.rule.edit().id = QUuid::createUuid();
        row.rule.edit().pathDescription = path;
        row.rule.edit().cleanType = std::move(type);
        // The name is registered so that nameOf can turn the ids of a tick set back into names. A
        // copy of the row keeps its id, and so keeps its name.
        m_names.insert(row.id, name);
        return row;
    }
    CategoryItem group(const QString& name, const QString& path, std::vector<CategoryItem> children)
    {
        // A group is a leaf with size 0 and no clean type that is then given children; its size is
        // not summed from them.
        CategoryItem row = leaf(name, path, 0, clean::None{});
        row.children = std::move(children);
        return row;
    }
    // An application row: the bundle (required) and its related files as details, named
    // "<name>.bundle", "<name>.1", "<name>.2", ...
    CategoryItem application(const QString& name, std::vector<std::pair<QString, qint64>> details)
    {
        // The application's TrashPaths list is empty. The paths the cases expect on a selected
        // copy therefore come from its ticked details.
        CategoryItem row = leaf(name, QStringLiteral("/Applications/%1.app").arg(name), 0, clean::TrashPaths{});
        row.isAtomicSelection = true;
        // The list is set even when empty, so Hollow still has children and prints as "Hollow{}".
        row.children = std::vector<CategoryItem>{};
        for (std::size_t i = 0; i < details.size(); ++i) {
            // The first detail is "<name>.bundle" and later ones take their index, e.g. beta's
            // three are beta.bundle, beta.1 and beta.2.
            const QString detailName = i == 0 ? name + QStringLiteral(".bundle") : name + QLatin1Char('.') + QString::number(i);
            CategoryItem detail = leaf(detailName, details[i].first, details[i].second, clean::None{});
            detail.isSelectionDetail = true;
            detail.isRequiredSelectionDetail = i == 0;
            row.children->push_back(std::move(detail));
        }
        return row;
    }

    // Ids that were never registered, such as the random ones ids() makes for "<stale>", print as
    // "<stale>".
    QString nameOf(const QUuid& id) const { return m_names.value(id, QStringLiteral("<stale>")); }

private:
    QHash<QUuid, QString> m_names;
};

// Depth-first search by name through every level. When nothing matches it returns a static empty
// row, and callers detect that by its empty name.
const CategoryItem& find(const std::vector<CategoryItem>& rows, const QString& name)
{
    static const CategoryItem none;
    for (const CategoryItem& row : rows) {
        if (row.name == name)
            return row;
        if (row.children) {
            const CategoryItem& below = find(*row.children, name);
            // A miss below returns the empty row, so the loop moves on to the next sibling instead
            // of stopping.
            if (!below.name.isEmpty())
                return below;
        }
    }
    return none;
}

// The lists every case reads.
struct Lists {
    Rows rows;
    std::vector<CategoryItem> cleanup;
    std::vector<CategoryItem> applications;
    std::vector<CategoryItem> sortable;
    std::vector<CategoryItem> leftovers;

    Lists()
    {
        // Notes and kept have no clean type, Mixed holds one such leaf and one cleanable leaf, and
        // Empty group has an empty child list. The cases rely on each of these.
        cleanup = {
            rows.group(QStringLiteral("Caches"), QStringLiteral("~/Library/Caches"),
                       {rows.leaf(QStringLiteral("foo"), QStringLiteral("~/Library/Caches/foo"), 500),
                        rows.leaf(QStringLiteral("bar"), QStringLiteral("~/Library/Caches/bar"), 200)}),
            rows.leaf(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 300),
            rows.leaf(QStringLiteral("Notes"), QStringLiteral("~/Notes"), 100, clean::None{}),
            rows.group(QStringLiteral("Mixed"), QStringLiteral("~/Mixed Bag"),
                       {rows.leaf(QStringLiteral("kept"), QStringLiteral("/opt/kept"), 10, clean::None{}),
                        rows.leaf(QStringLiteral("gone"), QStringLiteral("/opt/gone"), 20)}),
            rows.group(QStringLiteral("Empty group"), QStringLiteral("~/EmptyGroup"), {}),
        };
        // The builder marks the leaves a group tick takes; a folder it could not read is left out.
        CategoryItem read = rows.leaf(QStringLiteral("read"), QStringLiteral("~/Library/Application Support/Read"), 40);
        // Only read is marked, and unread keeps the default, so a tick on the Leftovers group
        // takes read alone.
        read.isSelected = true;
        leftovers = {rows.group(QStringLiteral("Leftovers"), QStringLiteral("~/Library/Application Support"),
                                {read, rows.leaf(QStringLiteral("unread"), QStringLiteral("~/Library/Application Support/Unread"), 0)})};
        // beta's details sum to 6000 bytes and Alpha's to 0. gamma has only a bundle, and Hollow
        // has no details.
        applications = {
            rows.application(QStringLiteral("beta"), {{QStringLiteral("/Applications/beta.app"), 1000},
                                                      {QStringLiteral("~/Library/Preferences/com.beta.plist"), 2000},
                                                      {QStringLiteral("~/Library/Caches/com.beta"), 3000}}),
            rows.application(QStringLiteral("Alpha"), {{QStringLiteral("/Applications/Alpha.app"), 0},
                                                       {QStringLiteral("~/Library/Alpha/zero"), 0}}),
            rows.application(QStringLiteral("gamma"), {{QStringLiteral("/Applications/gamma.app"), 7}}),
            rows.application(QStringLiteral("Hollow"), {}),
        };
        // Sizes tie in pairs so that the second key decides; a nested level too.
        sortable = {
            rows.leaf(QStringLiteral("s1"), QStringLiteral("b"), 5),
            rows.group(QStringLiteral("s2"), QStringLiteral("B"),
                       {rows.leaf(QStringLiteral("c1"), QStringLiteral("z"), 1), rows.leaf(QStringLiteral("c2"), QStringLiteral("a"), 1),
                        rows.leaf(QStringLiteral("c3"), QStringLiteral("\u00e9"), 9), rows.leaf(QStringLiteral("c4"), QStringLiteral("a"), 1)}),
            rows.leaf(QStringLiteral("s3"), QStringLiteral("a"), 5),
            rows.leaf(QStringLiteral("s4"), QStringLiteral("b"), 5),
        };
        // s2 is set to size 5 after building, so all four top-level rows tie on size and the path
        // key decides their order.
        sortable[1].sizeBytes = 5;
    }

    // Searches cleanup, then applications, then leftovers, then sortable. A name found nowhere
    // yields the empty row, whose id is null.
    const CategoryItem& row(const QString& name) const
    {
        const CategoryItem& found = find(cleanup, name);
        if (!found.name.isEmpty())
            return found;
        const CategoryItem& application = find(applications, name);
        if (!application.name.isEmpty())
            return application;
        const CategoryItem& leftover = find(leftovers, name);
        return leftover.name.isEmpty() ? find(sortable, name) : leftover;
    }
    QUuid id(const QString& name) const { return row(name).id; }
    QSet<QUuid> ids(const QStringList& names) const
    {
        QSet<QUuid> set;
        for (const QString& name : names)
            set.insert(name == QStringLiteral("<stale>") ? QUuid::createUuid() : id(name));
        return set;
    }

    // The names of `set`, sorted.
    QString names(const QSet<QUuid>& set) const
    {
        // Sorting removes QSet's iteration order from the output. QStringList::sort is
        // case-sensitive by default, so Logs and foo print as "Logs,foo".
        QStringList list;
        for (const QUuid& id : set)
            list.append(rows.nameOf(id));
        list.sort();
        return list.join(QLatin1Char(','));
    }
    // Each selected row: its name, size, size text, trash paths and children.
    QString selected(const std::vector<CategoryItem>& categories, const QStringList& ticked) const
    {
        QStringList parts;
        for (const CategoryItem& row : selectedItems(categories, ids(ticked))) {
            QString part = row.name;
            // Only atomic rows, i.e. the application copies, get the long form. It prints "?" when
            // the rule has no TrashPaths. same-id compares the copy's id with the one registered
            // for its name.
            if (row.isAtomicSelection) {
                const auto* trash = std::get_if<clean::TrashPaths>(&row.rule->cleanType);
                part += QStringLiteral(" %1 '%2' trash(%3) same-id:%4")
                            .arg(row.sizeBytes)
                            .arg(row.sizeString, trash ? trash->paths.join(QLatin1Char(',')) : QStringLiteral("?"),
                                 row.id == id(row.name) ? QStringLiteral("yes") : QStringLiteral("no"));
            }
            parts.append(part);
        }
        return parts.join(QStringLiteral("; "));
    }
    QString toggled(const std::vector<CategoryItem>& categories, const QString& clicked, const QStringList& ticked) const
    {
        // Gives the tick set after a click on the named row, as sorted names.
        return names(toggledSelection(row(clicked), categories, ids(ticked)));
    }
    QString state(const QString& name, const QStringList& ticked) const
    {
        switch (selectionState(row(name), ids(ticked))) {
        case SelectionState::checked:
            return QStringLiteral("checked");
        case SelectionState::unchecked:
            return QStringLiteral("unchecked");
        case SelectionState::mixed:
            return QStringLiteral("mixed");
        }
        return {};
    }
    // The visible rows as "name[displayPath]{children}".
    static QString shown(const std::vector<CategoryItem>& rows)
    {
        QStringList parts;
        for (const CategoryItem& row : rows) {
            QString part = row.name;
            // A display path goes in brackets, and any child list goes in braces, even an empty
            // one. So "Empty group{}" is a row with children, and "Empty group[...]" is one shown
            // as a leaf.
            if (row.displayPath)
                part += QLatin1Char('[') + *row.displayPath + QLatin1Char(']');
            if (row.children)
                part += QLatin1Char('{') + shown(*row.children) + QLatin1Char('}');
            parts.append(part);
        }
        return parts.join(QLatin1Char(','));
    }
    QString search(ScanMode mode, const QString& text) const
    {
        // Applications are searched only in uninstallApps mode; any other mode searches the
        // cleanup tree. No sort order is given, and the whitespace-only case shows the rows
        // keeping their list order.
        const auto& list = mode == ScanMode::uninstallApps ? applications : cleanup;
        return shown(visibleCategories(list, mode, text, {}));
    }
};

TEST(SelectionTest, CasesTable)
{
    // Built once and const, so every case reads the same unchanged trees.
    const Lists lists;
    const auto& apps = lists.applications;
    const auto& cleanup = lists.cleanup;
    using Check = std::function<QString()>;
    struct Case {
        const char* title;
        Check check;
        QString expected;
    };
    // Each expected string traces from the fixtures. beta's details give 1000 + 2000 + 3000 = 6000
    // bytes, shown as '6.000 KB', while Alpha's give 0 and no size text. Ticks on None leaves such
    // as Notes, on group ids and on stale ids select nothing.
    const Case cases[] = {
        // What a clean acts on.
        {"an application whose bundle is not ticked contributes nothing",
         [&] { return lists.selected(apps, {"beta.1", "beta.2"}); }, ""},
        {"bundle and two related files: one copy, sizes summed, trash paths in child order, same id",
         [&] { return lists.selected(apps, {"beta.2", "beta.bundle", "beta.1"}); },
         "beta 6000 '6.000 KB' trash(/Applications/beta.app,~/Library/Preferences/com.beta.plist,~/Library/Caches/com.beta) "
         "same-id:yes"},
        {"a copy whose details sum to 0 has no size text",
         [&] { return lists.selected(apps, {"Alpha.bundle", "Alpha.1"}); },
         "Alpha 0 '' trash(/Applications/Alpha.app,~/Library/Alpha/zero) same-id:yes"},
        {"ticked leaves of groups in place of the groups; a ticked none leaf and stale ids are ignored",
         [&] { return lists.selected(cleanup, {"bar", "Notes", "Logs", "kept", "gone", "<stale>"}); }, "bar; Logs; gone"},
        {"group ids are never selected themselves",
         [&] { return lists.selected(cleanup, {"Caches", "Mixed"}); }, ""},

        // Clicks.
        {"ticking a related file ticks the bundle too",
         [&] { return lists.toggled(apps, "beta.2", {}); }, "beta.2,beta.bundle"},
        {"unticking the related file leaves the bundle ticked",
         [&] { return lists.toggled(apps, "beta.2", {"beta.2", "beta.bundle"}); }, "beta.bundle"},
        {"the bundle's own checkbox changes nothing",
         [&] { return lists.toggled(apps, "beta.bundle", {"beta.bundle"}); }, "beta.bundle"},
        {"an application with every detail ticked unticks them all",
         [&] { return lists.toggled(apps, "beta", {"beta.bundle", "beta.1", "beta.2", "gamma.bundle"}); }, "gamma.bundle"},
        {"an application with some ticked ticks them all",
         [&] { return lists.toggled(apps, "beta", {"beta.1"}); }, "beta.1,beta.2,beta.bundle"},
        {"an application without details: nothing happens",
         [&] { return lists.toggled(apps, "Hollow", {"gamma.bundle"}); }, "gamma.bundle"},
        {"a none leaf cannot be ticked by a click",
         [&] { return lists.toggled(cleanup, "Notes", {}); }, ""},
        {"a leaf toggles",
         [&] { return lists.toggled(cleanup, "Logs", {"foo"}) + QLatin1Char('|') + lists.toggled(cleanup, "Logs", {"Logs"}); },
         "Logs,foo|"},
        {"a group ticks its none leaf along, which selects nothing more",
         [&] {
             // The tick set from clicking Mixed is fed back through selected(): kept and gone are
             // both ticked, yet only gone, the leaf with a clean type, is selected. Splitting the
             // joined names works because no name here has a comma.
             const QSet<QUuid> ticks = toggledSelection(lists.row(QStringLiteral("Mixed")), cleanup, {});
             return lists.names(ticks) + QLatin1Char('|') + lists.selected(cleanup, lists.names(ticks).split(QLatin1Char(',')));
         },
         "gone,kept|gone"},
        {"a group tick leaves out a leaf built unticked",
         [&] { return lists.toggled(lists.leftovers, "Leftovers", {}); }, "read"},
        {"that leaf is ticked by a click of its own",
         [&] { return lists.toggled(lists.leftovers, "unread", {"read"}); }, "read,unread"},
        {"a group whose marked leaves are all ticked unticks every leaf",
         [&] { return lists.toggled(lists.leftovers, "Leftovers", {"read", "unread"}) + QLatin1Char('|') +
                      lists.toggled(lists.leftovers, "Leftovers", {"read"}); },
         "|"},
        {"a group whose only ticked leaf is the unmarked one ticks the marked ones",
         [&] { return lists.toggled(lists.leftovers, "Leftovers", {"unread"}); }, "read,unread"},
        {"a group with every leaf ticked unticks them, stale ids stay",
         [&] { return lists.toggled(cleanup, "Caches", {"foo", "bar", "<stale>"}); }, "<stale>"},

        // Checkbox states.
        {"group states: all, some, none",
         [&] {
             // Caches with both leaves ticked is checked, and with only bar it is mixed. Ticking
             // the group's own id and a stale id counts for nothing, so the last state is
             // unchecked.
             return lists.state("Caches", {"foo", "bar"}) + QLatin1Char(',') + lists.state("Caches", {"bar"}) + QLatin1Char(',')
                 + lists.state("Caches", {"Caches", "<stale>"});
         },
         "checked,mixed,unchecked"},
        {"application states; one without details is unchecked",
         [&] {
             // beta with only its bundle ticked is mixed. Hollow stays unchecked even with its own
             // id ticked, since it has no details.
             return lists.state("beta", {"beta.bundle", "beta.1", "beta.2"}) + QLatin1Char(',') + lists.state("beta", {"beta.bundle"})
                 + QLatin1Char(',') + lists.state("Hollow", {"Hollow"});
         },
         "checked,mixed,unchecked"},

        // What may be ticked.
        {"selectable in Safe Cleanup; nothing in Deep Analysis",
         [&] {
             // One letter per query in order: Caches y, Logs y, Notes n, Mixed y, Empty group n,
             // beta.bundle y. Then Logs n and beta.1 n in Deep Analysis.
             QStringList answers;
             for (const char* name : {"Caches", "Logs", "Notes", "Mixed", "Empty group", "beta.bundle"})
                 answers.append(isSelectable(lists.row(QString::fromUtf8(name)), ScanMode::safeCleanup) ? "y" : "n");
             answers.append(isSelectable(lists.row(QStringLiteral("Logs")), ScanMode::deepAnalysis) ? "y" : "n");
             answers.append(isSelectable(lists.row(QStringLiteral("beta.1")), ScanMode::deepAnalysis) ? "y" : "n");
             return answers.join(QString());
         },
         "yynynynn"},

        // Names for the confirmation.
        {"ticked application names in locale order",
         [&] { return selectedItemNames(apps, lists.ids({"gamma.bundle", "beta.1", "Alpha.1", "Hollow"})).join(QLatin1Char(',')); },
         "Alpha,beta,gamma"},
        {"a group is not named for a ticked leaf below it; a ticked top-level leaf is",
         [&] { return selectedItemNames(cleanup, lists.ids({"foo", "Logs"})).join(QLatin1Char(',')); }, "Logs"},

        // Search.
        {"only spaces shows the whole list",
         [&] { return lists.search(ScanMode::safeCleanup, QStringLiteral("   ")); },
         "Caches{foo,bar},Logs,Notes,Mixed{kept,gone},Empty group{}"},
        {"spaces, a tab and a no-break space around a word search for the word",
         [&] { return lists.search(ScanMode::safeCleanup, QStringLiteral(" \t\u00a0FOO \u2003")); },
         "foo[~/Library/Caches / ~/Library/Caches/foo]"},
        {"a line break is not trimmed",
         [&] { return lists.search(ScanMode::safeCleanup, QStringLiteral("foo\n")); }, ""},
        {"a leaf is listed with its ancestors' paths",
         [&] { return lists.search(ScanMode::safeCleanup, QStringLiteral("gone")); }, "gone[~/Mixed Bag / /opt/gone]"},
        {"a group whose own path matches but none of whose leaves do lists nothing",
         [&] { return lists.search(ScanMode::safeCleanup, QStringLiteral("bag")); }, ""},
        {"a row with an empty child list is a leaf",
         [&] { return lists.search(ScanMode::safeCleanup, QStringLiteral("emptygroup")); }, "Empty group[~/EmptyGroup]"},
        {"the leaves found in several groups are sorted together, largest first",
         [&] {
             // The leaves matching "o" come from several groups as one flat list ordered by size:
             // foo 500, Logs 300, Notes 100, gone 20, kept 10, Empty group 0. bar does not match
             // because neither its name nor its path has an "o".
             return Lists::shown(visibleCategories(lists.cleanup, ScanMode::safeCleanup, QStringLiteral("o"),
                                                   defaultRowSortOrder()));
         },
         "foo[~/Library/Caches / ~/Library/Caches/foo],Logs[~/Library/Logs],Notes[~/Notes],"
         "gone[~/Mixed Bag / /opt/gone],kept[~/Mixed Bag / /opt/kept],Empty group[~/EmptyGroup]"},
        {"a word in one related file lists that application with all its children",
         [&] { return lists.search(ScanMode::uninstallApps, QStringLiteral("PREFERENCES")); }, "beta{beta.bundle,beta.1,beta.2}"},
        {"applications match by name too",
         [&] { return lists.search(ScanMode::uninstallApps, QStringLiteral("hol")); }, "Hollow{}"},

        // Sorting.
        {"size descending then path ascending, at every depth, ties keep their order",
         [&] {
             // Size ties go to path ascending by plain code points, so "B" (s2) comes before "a"
             // (s3) and "b" (s1, s4). s1 and s4 keep their list order. Inside s2, c3 (9 bytes)
             // leads, then c2 and c4 (both "a", in list order), then c1 ("z").
             return Lists::shown(visibleCategories(lists.sortable, ScanMode::safeCleanup, {},
                                                   {{RowSortKey::sizeBytes, false}, {RowSortKey::pathDescription, true}}));
         },
         "s2{c3,c2,c4,c1},s3,s1,s4"},
        {"path descending in plain order (B before b, \u00e9 after z)",
         [&] {
             // In descending path order s1 and s4 ("b") come first in list order, then s3 ("a"),
             // then s2 ("B"). Among the children "é" ranks above "z".
             return Lists::shown(
                 visibleCategories(lists.sortable, ScanMode::safeCleanup, {}, {{RowSortKey::pathDescription, false}}));
         },
         "s1,s4,s3,s2{c3,c1,c2,c4}"},
    };
    // All cases run inside one test, so each failure message carries its case title.
    for (const Case& c : cases)
        EXPECT_EQ(c.check(), c.expected) << c.title;
}

} // namespace
} // namespace sw
