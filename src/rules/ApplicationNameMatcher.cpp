#include "rules/ApplicationNameMatcher.h"

#include "ownership/InstalledAppIndex.h"
#include "platform/Text.h"

namespace sw {

namespace {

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
    for (const QString& member : names) {
        if (member.isEmpty())
            continue;
        const NameForms forms = nameForms(member);
        // The member is compared as stored (it is lower-cased already) and by its normalized form.
        m_lowercased.insert(forms.name);
        if (m_normalized.contains(forms.normalized))
            continue;
        m_normalized.insert(forms.normalized);
        m_members.push_back({forms.normalized, characterCount(forms.normalized) >= shortestContainedName});
    }
}

ApplicationNameMatcher ApplicationNameMatcher::installedApplications()
{
    return ApplicationNameMatcher(InstalledAppIndex::shared().installedApplicationNames());
}

bool ApplicationNameMatcher::matches(const QString& lowercasedName, const QString& normalizedName) const
{
    if (m_lowercased.contains(lowercasedName) || m_normalized.contains(normalizedName))
        return true;
    if (characterCount(normalizedName) < shortestContainedName)
        return false;
    for (const Member& member : m_members) {
        if (member.longEnoughToContain
            && (member.normalized.contains(normalizedName) || normalizedName.contains(member.normalized)))
            return true;
    }
    return false;
}

bool isOwnedByInstalledApplication(const QString& name, const QString& lowercasedName, const QString& normalizedName,
                                   const ApplicationNameMatcher& applicationNames)
{
    return applicationNames.matches(lowercasedName, normalizedName) || InstalledAppIndex::shared().isInstalled(name);
}

} // namespace sw
