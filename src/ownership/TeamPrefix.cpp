/*
 * Both public tests split the piece into user-perceived characters and accept it only when there
 * are exactly ten and each passes a predicate; they differ only in that predicate.
 */
#include "ownership/TeamPrefix.h"

#include "platform/Text.h"

#include <algorithm>
#include <vector>

namespace sw {

namespace {

constexpr std::size_t teamPrefixLength = 10;

template <typename Accepts>
bool isTeamPrefixOf(const QString& piece, Accepts accepts)
{
    const std::vector<QStringView> characters = userPerceivedCharacters(piece);
    return characters.size() == teamPrefixLength && std::all_of(characters.begin(), characters.end(), accepts);
}

} // namespace

bool isTeamPrefix(const QString& piece)
{
    return isTeamPrefixOf(piece, isLetterOrNumber);
}

bool isUpperCaseTeamPrefix(const QString& piece)
{
    return isTeamPrefixOf(piece, [](QStringView character) {
        // Only the first code point of each character is tested, so a base letter followed by
        // combining marks counts as one character judged by its base.
        const char32_t codePoint = firstCodePoint(character);
        return QChar::isUpper(codePoint) || QChar::isNumber(codePoint);
    });
}

} // namespace sw
