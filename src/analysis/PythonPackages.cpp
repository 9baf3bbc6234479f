/*
 * Finds the site-packages folders of the Python interpreters on the machine and turns the packages
 * in each into a tree of display rows. pythonSitePackagesCandidates feeds five sources, in a fixed
 * order, through one CandidateCollector. The collector resolves links, drops folders that do not
 * exist and keeps the first label for each resolved folder, so the order of the add calls decides
 * which label a shared folder gets. scanPythonPipPackages then lists each candidate's packages,
 * claims qualifying bin folders of the search path and wraps the non-empty groups under one parent
 * row.
 */
#include "analysis/PythonPackages.h"

#include "analysis/ToolOutputText.h"
#include "analysis/ToolRows.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "scan/SortOrders.h"

namespace sw {

namespace {

// Homebrew roots, scanned in this order, and also the prefixes whose bin folders isClaimableBin
// never claims.
const QString appleSiliconHomebrew = QStringLiteral("/opt/homebrew");
const QString intelHomebrew = QStringLiteral("/usr/local");
const QString frameworkVersions = QStringLiteral("/Library/Frameworks/Python.framework/Versions");
const QString sitePackagesName = QStringLiteral("site-packages");
const QString pythonLibPrefix = QStringLiteral("python3.");
const QString packageIcon = QStringLiteral("shippingbox.fill");

// The entries of `folder` in plain text order; none when it cannot be listed.
QStringList sortedEntries(const QString& folder)
{
    // A listing failure yields an empty list instead of an error, so a missing source simply adds
    // nothing.
    QStringList names = Context::fileSystem().listDirectory(folder).valueOr(QStringList{});
    sortInPlainTextOrder(names);
    return names;
}

QString joined(const QString& folder, const QString& name)
{
    return appendingPathComponent(folder, name);
}

// The candidates collected so far and the resolved folders they stand for.
class CandidateCollector {
public:
    // Appends (`label`, `folder` resolved, `bin`) when the resolved folder exists and is new.
    void add(const QString& label, const QString& folder, const QString& bin)
    {
        // Resolving first makes a link and its target count as one folder. The existence test runs
        // on the resolved path, so a dangling link is dropped.
        const QString resolved = resolveSymlinks(folder);
        if (m_seen.contains(resolved) || !Context::fileSystem().fileExists(resolved))
            return;
        m_seen.insert(resolved);
        m_candidates.push_back({label, resolved, bin});
    }

    // Moves the list out, so call it once, after every add.
    std::vector<SitePackagesCandidate> take() { return std::move(m_candidates); }

private:
    // Resolved folders already accepted: the first add for a folder wins and later labels for it
    // are dropped.
    QSet<QString> m_seen;
    std::vector<SitePackagesCandidate> m_candidates;
};

void addHomebrew(CandidateCollector& collector)
{
    for (const QString& root : {appleSiliconHomebrew, intelHomebrew}) {
        const QString lib = joined(root, QStringLiteral("lib"));
        for (const QString& name : sortedEntries(lib)) {
            // Cutting at index 6 keeps the version from its "3", so "python3.12" gives "Homebrew
            // Python 3.12". Every version under one root shares that root's bin folder.
            if (name.startsWith(pythonLibPrefix))
                collector.add(QStringLiteral("Homebrew Python ") + name.mid(6), joined(joined(lib, name), sitePackagesName),
                              joined(root, QStringLiteral("bin")));
        }
    }
}

void addUserInstalls(const QString& home, CandidateCollector& collector)
{
    // Example: "~/Library/Python/3.11" gives "User Python 3.11", with packages in its
    // lib/python/site-packages and programs in its own bin.
    const QString python = joined(home, QStringLiteral("Library/Python"));
    for (const QString& name : sortedEntries(python)) {
        if (!name.startsWith(QLatin1String("3.")))
            continue;
        const QString version = joined(python, name);
        collector.add(QStringLiteral("User Python ") + name, joined(version, QStringLiteral("lib/python/site-packages")),
                      joined(version, QStringLiteral("bin")));
    }
}

// Only versions kept outside the pyenv folder: the home-directory section breaks the pyenv
// folder down itself.
void addPyenvVersionsElsewhere(const QString& home, CandidateCollector& collector)
{
    const QString pyenv = joined(home, QStringLiteral(".pyenv"));
    // The trailing "/" makes the prefix test match only folders strictly below the resolved pyenv
    // folder, not a sibling whose name merely begins the same way.
    const QString inside = resolveSymlinks(pyenv) + QLatin1Char('/');
    for (const PyenvVersion& version : pythonSitePackagesDirectories(pyenv)) {
        // The folders come back resolved, so a version whose site-packages links out of the pyenv
        // folder is kept here. Existence is tested only by the collector.
        if (version.sitePackages.startsWith(inside))
            continue;
        // The bin folder is built from the unresolved pyenv path, wherever the site-packages link
        // led.
        const QString versionFolder = joined(joined(pyenv, QStringLiteral("versions")), version.name);
        collector.add(QStringLiteral("pyenv ") + version.name, version.sitePackages,
                      joined(versionFolder, QStringLiteral("bin")));
    }
}

void addFrameworkInstalls(CandidateCollector& collector)
{
    for (const QString& name : sortedEntries(frameworkVersions)) {
        if (!name.startsWith(QLatin1String("3.")))
            continue;
        // The label carries the Versions entry's name, so every python3.* folder under one version
        // shares it. The collector still keeps each resolved folder on its own.
        const QString version = joined(frameworkVersions, name);
        const QString lib = joined(version, QStringLiteral("lib"));
        // Listing order: the file-system layer already gives it sorted by bytes.
        for (const QString& entry : Context::fileSystem().listDirectory(lib).valueOr(QStringList{})) {
            if (entry.startsWith(pythonLibPrefix))
                collector.add(QStringLiteral("Framework Python ") + name, joined(joined(lib, entry), sitePackagesName),
                              joined(version, QStringLiteral("bin")));
        }
    }
}

void addPathInterpreter(const QStringList& searchDirectories, const ToolCommandLimits& limits,
                        CandidateCollector& collector)
{
    // "python" is tried only when no "python3" is found in the search directories.
    std::optional<QString> python = findExecutable(QStringLiteral("python3"), searchDirectories);
    if (!python)
        python = findExecutable(QStringLiteral("python"), searchDirectories);
    if (!python)
        return;
    const std::optional<QString> printed =
        runToolCapturingOutput(*python, {QStringLiteral("-c"), pythonSitePackagesProbe}, limits);
    // An absent result from running the interpreter adds nothing from this source.
    if (!printed)
        return;
    const QStringList lines = outputLines(*printed);
    // The first line is the "major.minor" the probe prints, so fewer than two lines means no
    // folder was printed.
    if (lines.size() < 2)
        return;
    // Example: a first line "3.12" gives the label "PATH Python 3.12" for every folder printed.
    const QString label = QStringLiteral("PATH Python ") + lines.first();
    // The folder the interpreter was found in, links not resolved, serves as bin for every printed
    // folder.
    const QString bin = deletingLastPathComponent(*python);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // A relative line (something a start-up hook printed) names no folder of this machine.
        if (lines[i].startsWith(QLatin1Char('/')))
            collector.add(label, lines[i], bin);
    }
}

// Homebrew's bin folders hold programs of every formula, not only Python's.
bool isClaimableBin(const QString& bin, const QStringList& searchDirectories)
{
    // A bin is claimed only when it is itself a search directory outside both Homebrew roots, so
    // "/opt/homebrew/bin" is never claimed even when it is on the search path.
    return searchDirectories.contains(bin) && !bin.startsWith(appleSiliconHomebrew) && !bin.startsWith(intelHomebrew);
}

} // namespace

// addPathInterpreter reads the output in the order printed: the version first, then one folder
// from site.getsitepackages() per line.
const QString pythonSitePackagesProbe = QStringLiteral(
    "import sys, site; print(f'{sys.version_info.major}.{sys.version_info.minor}'); "
    "print('\\n'.join(site.getsitepackages()))");

std::vector<SitePackagesCandidate> pythonSitePackagesCandidates(const QStringList& searchDirectories,
                                                                const ToolCommandLimits& limits)
{
    const QString home = Context::home();
    CandidateCollector collector;
    // The call order sets label priority: a folder reached through Homebrew and also printed by
    // the PATH interpreter keeps its Homebrew label.
    addHomebrew(collector);
    addUserInstalls(home, collector);
    addPyenvVersionsElsewhere(home, collector);
    addFrameworkInstalls(collector);
    addPathInterpreter(searchDirectories, limits, collector);
    return collector.take();
}

std::optional<CategoryItem> scanPythonPipPackages(const QStringList& searchDirectories,
                                                  QSet<QString>& claimedDirectories, const ToolCommandLimits& limits)
{
    std::vector<CategoryItem> groups;
    for (const SitePackagesCandidate& candidate : pythonSitePackagesCandidates(searchDirectories, limits)) {
        std::vector<CategoryItem> packages = sitePackagesPackages(candidate.sitePackages);
        // Claiming happens for every candidate, whether or not it holds any packages.
        if (isClaimableBin(candidate.bin, searchDirectories))
            claimedDirectories.insert(candidate.bin);
        if (!packages.empty())
            groups.push_back(makePythonGroupRow(candidate.label, std::move(packages), candidate.sitePackages));
    }
    // With no group holding packages there is no row at all, though bin folders may already have
    // been claimed.
    if (groups.empty())
        return std::nullopt;
    sortBySizeDescending(groups);
    const QString name = QStringLiteral("Python (pip)");
    // The parent row reveals no folder, and its size is the sum of its groups' sizes.
    return makeParentRow(name, name, packageIcon, NamedColor::yellow, std::move(groups), std::nullopt);
}

std::vector<PyenvVersion> pythonSitePackagesDirectories(const QString& pyenvRoot)
{
    const QString versions = joined(pyenvRoot, QStringLiteral("versions"));
    QSet<QString> seen;
    std::vector<PyenvVersion> found;
    for (const QString& name : sortedEntries(versions)) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString lib = joined(joined(versions, name), QStringLiteral("lib"));
        for (const QString& entry : sortedEntries(lib)) {
            if (!entry.startsWith(pythonLibPrefix))
                continue;
            // The folder is resolved but not tested for existence. A duplicate after resolving is
            // skipped, so the first version in plain text order keeps the folder.
            QString folder = resolveSymlinks(joined(joined(lib, entry), sitePackagesName));
            if (seen.contains(folder))
                continue;
            seen.insert(folder);
            found.push_back({name, std::move(folder)});
        }
    }
    return found;
}

CategoryItem makePythonGroupRow(const QString& label, std::vector<CategoryItem> packages, const QString& sitePackages)
{
    // There are two spaces before the count, unlike makeGroupRow's one: "Homebrew Python 3.12"
    // with 5 packages reads "Homebrew Python 3.12  (5)".
    const QString pathDescription = label + QStringLiteral("  (") + QString::number(packages.size()) + QLatin1Char(')');
    return makeParentRow(label, pathDescription, packageIcon, NamedColor::yellow, std::move(packages), sitePackages);
}

} // namespace sw
