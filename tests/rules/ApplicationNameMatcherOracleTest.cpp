// The installed-name matcher against its pairwise reference: every member tested against the
// name, one at a time, by QString's own containment. Seeded random name sets and names, built to
// meet inside one another, with separators, letter case, short names, accents composed and
// decomposed, and characters outside the Basic Multilingual Plane.
#include "rules/ApplicationNameMatcher.h"

#include "ownership/NameSets.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <random>

namespace sw {
namespace {

// The rule as first written: equal forms, then containment either way between the name and
// each normalized member, both of at least 4 characters.
class PairwiseNameMatcher {
public:
    explicit PairwiseNameMatcher(const NameSet& names)
    {
        for (const QString& member : names) {
            if (member.isEmpty())
                continue;
            const NameForms forms = nameForms(member);
            m_lowercased.insert(forms.name);
            if (m_normalized.contains(forms.normalized))
                continue;
            m_normalized.insert(forms.normalized);
            m_members.push_back({forms.normalized, characterCount(forms.normalized) >= 4});
        }
    }

    bool matches(const QString& lowercasedName, const QString& normalizedName) const
    {
        if (m_lowercased.contains(lowercasedName) || m_normalized.contains(normalizedName))
            return true;
        if (characterCount(normalizedName) < 4)
            return false;
        for (const Member& member : m_members) {
            if (member.longEnoughToContain
                && (member.normalized.contains(normalizedName) || normalizedName.contains(member.normalized)))
                return true;
        }
        return false;
    }

private:
    struct Member {
        QString normalized;
        bool longEnoughToContain;
    };
    QSet<QString> m_lowercased;
    QSet<QString> m_normalized;
    std::vector<Member> m_members;
};

// Pieces names are made of.
const char* const pieces[] = {"foo", "Bar", "baz", "app", "notes", "pro", "x", "ab", "Café", "Cafe\u0301", "データ",
                              "\U0001F600", "\U0001F601", "-", "_", " ", ".", "2", "10", "ss", "ß", "İ", "Σ", "a"};

class RandomNames {
public:
    explicit RandomNames(unsigned seed) : m_random(seed) {}

    QString name()
    {
        QString text;
        for (int count = 1 + int(next(5)); count > 0; --count)
            text += QString::fromUtf8(pieces[next(std::size(pieces))]);
        return text;
    }

    // A name made from one of `members`: a part of it, it with more around it, or it in another
    // letter case or spelling.
    QString nameAround(const QStringList& members)
    {
        const QString member = members.at(qsizetype(next(std::size_t(members.size()))));
        switch (next(5)) {
        case 0:
            return member.mid(qsizetype(next(std::size_t(member.size()) + 1)));
        case 1:
            return member.left(qsizetype(next(std::size_t(member.size()) + 1)));
        case 2:
            return name() + member + (next(2) ? name() : QString());
        case 3:
            return member.toUpper();
        default:
            return member + QStringLiteral(" ") + name();
        }
    }

private:
    std::size_t next(std::size_t bound) { return bound == 0 ? 0 : std::size_t(m_random() % bound); }

    std::mt19937 m_random;
};

TEST(ApplicationNameMatcherOracleTest, AgreesWithThePairwiseRuleOnRandomNames)
{
    int owned = 0;
    int notOwned = 0;
    for (const unsigned seed : {7u, 8u, 9u, 10u}) {
        RandomNames random(seed);
        NameSet names;
        QStringList spelled;
        for (int count = 0; count < 60; ++count) {
            const QString name = random.name();
            spelled.append(name);
            insertNameVariants(name, names);
        }
        const ApplicationNameMatcher matcher(names);
        const PairwiseNameMatcher reference(names);
        for (int count = 0; count < 4000; ++count) {
            const QString name = count % 2 ? random.name() : random.nameAround(spelled);
            const NameForms forms = nameForms(name);
            const bool expected = reference.matches(forms.lowercased, forms.normalized);
            EXPECT_EQ(matcher.matches(forms.lowercased, forms.normalized), expected)
                << "seed " << seed << ": " << name.toStdString();
            (expected ? owned : notOwned) += 1;
        }
    }
    // Both answers come up often.
    EXPECT_GT(owned, 2000);
    EXPECT_GT(notOwned, 2000);

    // No members at all, and members too short to contain anything.
    for (const NameSet& names : {NameSet{}, NameSet{QStringLiteral("abc"), QStringLiteral("x.y")}}) {
        const ApplicationNameMatcher matcher(names);
        const PairwiseNameMatcher reference(names);
        for (const char* text : {"abc", "abcd", "xy", "x.y", "something abc"}) {
            const NameForms forms = nameForms(QString::fromUtf8(text));
            EXPECT_EQ(matcher.matches(forms.lowercased, forms.normalized),
                      reference.matches(forms.lowercased, forms.normalized))
                << text;
        }
    }
}

} // namespace
} // namespace sw
