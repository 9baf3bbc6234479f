/*
 * Picks the paths a row reveals: its own path when it can be cleaned, else its finder path list.
 */
#include "scan/CategoryItem.h"

namespace sw {

QStringList CategoryItem::revealPaths() const
{
    if (!isDisplayOnly)
        return pathDescription.isEmpty() ? QStringList{} : QStringList{pathDescription};
    QStringList paths;
    if (finderPaths)
        paths = *finderPaths;
    else if (finderPath)
        paths = QStringList{*finderPath};
    // Empty texts from either source are dropped.
    paths.removeIf([](const QString& path) { return path.isEmpty(); });
    return paths;
}

} // namespace sw
