/*
 * Adds and finds names in both compared forms, fullLowercase and normalizedName of the same text,
 * and gives the character count and the context's clock time. A look-up matches when either form
 * of the query is in the set.
 */
#include "ownership/NameSets.h"

#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace sw {

void insertNameVariants(const std::optional<QString>& name, NameSet& names)
{
    // An absent or empty name adds nothing.
    if (!name || name->isEmpty())
        return;
    names.insert(fullLowercase(*name));
    names.insert(normalizedName(*name));
}

void insertLastComponentVariants(const std::optional<QString>& path, NameSet& names)
{
    if (!path)
        return;
    insertNameVariants(lastPathComponent(*path), names);
}

bool containsNameVariant(const NameSet& names, const QString& name)
{
    return names.contains(fullLowercase(name)) || names.contains(normalizedName(name));
}

qsizetype characterCount(const QString& text)
{
    return qsizetype(userPerceivedCharacters(text).size());
}

Clock::TimePoint currentTime()
{
    return Context::clock().now();
}

} // namespace sw
