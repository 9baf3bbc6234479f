#pragma once

#include "analysis/ToolSearch.h"
#include "scan/CategoryItem.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sw {

// The Python packages of the installed-tools section of Deep Analysis: the site-packages folders
// of the Mac's Python interpreters and the distributions installed in each. Nothing here keeps
// state; every function may run on many threads at once.

// The largest package metadata file (METADATA, PKG-INFO, entry_points.txt, RECORD,
// top_level.txt, pyvenv.cfg) that is read.
inline constexpr qint64 maxPythonMetadataFileBytes = 64 * 1024 * 1024;

// The text of a package metadata file, or absent when it is missing, is not a regular file once
// its links are followed (a named pipe would block the read), is larger than
// maxPythonMetadataFileBytes or is not valid UTF-8.
std::optional<QString> readPythonMetadataText(const QString& path);

// The program the PATH interpreter runs with "-c": prints "major.minor", then one site-packages
// folder per line.
extern const QString pythonSitePackagesProbe;

// One folder of installed distributions: `label` names the interpreter, `sitePackages` is the
// folder with its links resolved, `bin` where that interpreter's programs live.
struct SitePackagesCandidate {
    QString label;
    QString sitePackages;
    QString bin;

    bool operator==(const SitePackagesCandidate&) const = default;
};

// One installed pyenv version: its name and its site-packages folder, links resolved.
struct PyenvVersion {
    QString name;
    QString sitePackages;

    bool operator==(const PyenvVersion&) const = default;
};

// The site-packages folders to list, each existing resolved folder once (the first label wins),
// from these sources in order: Homebrew ("/opt/homebrew", then "/usr/local": lib/python3.* as
// "Homebrew Python 3.x"), the user's own ("~/Library/Python/3.*/lib/python/site-packages" as
// "User Python 3.x"), pyenv versions whose folder lies outside the resolved "~/.pyenv" ("pyenv
// <version>"), framework installs ("/Library/Frameworks/Python.framework/Versions/3.*/lib/
// python3.*" as "Framework Python 3.x") and the interpreter of the search path: "python3", else
// "python", run with "-c" pythonSitePackagesProbe within `limits` ("PATH Python X.Y"; its bin
// folder is the folder it was found in, links not resolved).
std::vector<SitePackagesCandidate> pythonSitePackagesCandidates(const QStringList& searchDirectories,
                                                                const ToolCommandLimits& limits = {});

// The "Python (pip)" row ("shippingbox.fill", yellow, revealing nothing): one group per candidate
// that holds a package, named by its label, with the path text label + "  (" + count + ")",
// revealing its folder, largest first. Every candidate's bin folder that is one of
// `searchDirectories` and begins neither with "/opt/homebrew" nor with "/usr/local" is added to
// `claimedDirectories`, packages or not. Absent when no candidate holds a package.
std::optional<CategoryItem> scanPythonPipPackages(const QStringList& searchDirectories,
                                                  QSet<QString>& claimedDirectories,
                                                  const ToolCommandLimits& limits = {});

// The versions below a pyenv folder `pyenvRoot`: for each entry of its "versions" folder not
// beginning with "." (in plain text order), each "lib/python3.*/site-packages" folder (in plain
// text order), links resolved, each resolved folder once. Folders are not tested for existence.
std::vector<PyenvVersion> pythonSitePackagesDirectories(const QString& pyenvRoot);

// One package row per distribution in the site-packages folder `sitePackages` (its
// "*.dist-info" and "*.egg-info" folders, in plain text order; a name met again in any letter
// case is passed over), largest first. A row is named from METADATA or PKG-INFO ("Name: ",
// "Version: "), else from the folder's name ("name-version"); it is sized by its metadata folder
// plus the files its RECORD lists inside `sitePackages` (each once, the metadata folder's own
// excepted), else by its top-level modules (top_level.txt, else the name with "-" as "_"); its
// text lists its console scripts (entry_points.txt) and its version.
std::vector<CategoryItem> sitePackagesPackages(const QString& sitePackages);

// The first field of every line of a RECORD file (comma-separated values, fields possibly in
// double quotes with "" standing for one quote), for lines that have a second field and a
// non-empty first one.
QStringList recordFirstFields(const QString& text);

// A group of Python package rows: `label` as name, label + "  (" + count + ")" as path text,
// "shippingbox.fill" in yellow, revealing `sitePackages`, sized by the sum of `packages`.
CategoryItem makePythonGroupRow(const QString& label, std::vector<CategoryItem> packages,
                                const QString& sitePackages);

} // namespace sw
