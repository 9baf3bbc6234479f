#pragma once

#include "scan/CategoryItem.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace sw {

// The breakdown of the home folder's developer-environment folders for the home-directory section
// of Deep Analysis: virtual environments, Conda installations, the tools of ".local", pyenv's
// Python versions and the ".cache" folder. Every row is read-only and ticked, with a rule of its
// own that cleans nothing. Nothing here keeps state; every function may run on many threads at
// once and measures what it shows with full folder walks, the folders of one breakdown together on
// the parallel loop (concurrentPerform()).

// The folder names, lowercased, that hold Python virtual environments: ".virtualenvs", ".venvs",
// ".envs", "venvs".
const QStringList& virtualEnvironmentFolderNames();

// The folder names, lowercased, of Conda installations: "miniconda3", "anaconda3", "miniforge3",
// "mambaforge3", "miniforge", "mambaforge", "miniconda", "anaconda".
const QStringList& condaRootFolderNames();

// The rows that break down the home entry at `path` (of `totalSize` bytes), chosen by its
// lowercased last component: a virtual-environment folder, a Conda installation, ".local",
// ".pyenv" or ".cache". Absent for any other name, and when the breakdown has no row.
std::optional<std::vector<CategoryItem>> developerEnvironmentChildren(const QString& path, qint64 totalSize);

// One row per folder of `path` (links followed) whose name does not begin with ".", sized as a
// folder, described by its pyvenv.cfg version (virtualEnvironmentPythonVersion()) or else by
// `description`; largest first. None when `path` cannot be listed.
std::vector<CategoryItem> subdirectoryItems(const QString& path, const QString& description);

// The Conda installation at `path`, whose own size is `totalSize`: a "base" row for what its
// environments and package cache leave of the total (when anything), one row per environment of
// "envs" that lies inside the installation once links are resolved (largest first) and a "pkgs"
// row for a package cache of at least 1 byte.
std::vector<CategoryItem> condaEnvironmentItems(const QString& path, qint64 totalSize);

// The "Pipx" group (indigo; the venvs of "pipx/venvs", then those of "share/pipx/venvs" with a
// name not met yet) and the "uv Tools" group (purple; the folders of "share/uv/tools") of the
// ".local" folder at `path`, each only when it has rows. Path texts "Pipx (n)", "uv Tools (n)".
std::vector<CategoryItem> localToolItems(const QString& path);

// One group per version of the pyenv folder at `path` whose site-packages folder lies inside the
// resolved pyenv folder and holds packages: "pyenv <version>", path text "pyenv <version>  (n)",
// yellow, revealing that folder, with its package rows; largest first.
std::vector<CategoryItem> pyenvVersionItems(const QString& path);

// One row per entry of the cache folder at `path` whose name does not begin with "." (files and
// folders alike), described "Cache directory"; largest first.
std::vector<CategoryItem> cacheDirectoryItems(const QString& path);

// "Python " + the version that the environment at `path` records in its pyvenv.cfg ("version",
// else "version_info"; the last line of a key wins; quotes around the value dropped), or absent
// when the file cannot be read or names neither.
std::optional<QString> virtualEnvironmentPythonVersion(const QString& path);

} // namespace sw
