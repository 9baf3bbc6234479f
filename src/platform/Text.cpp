#include "platform/Text.h"

#include <QChar>
#include <QStringDecoder>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

namespace sw {

// Decodes the code point at `index` and moves past it. A lone surrogate stands for itself, so
// malformed text still compares and classifies deterministically.
static char32_t decodeAt(QStringView text, qsizetype& index)
{
    const char16_t unit = text[index].unicode();
    ++index;
    if (QChar::isHighSurrogate(unit) && index < text.size()
        && QChar::isLowSurrogate(text[index].unicode())) {
        return QChar::surrogateToUcs4(unit, text[index++].unicode());
    }
    return unit;
}

// For every offset 0...text.size(): whether a grapheme cluster starts (or the text ends) there.
static std::vector<bool> graphemeBoundaries(QStringView text)
{
    std::vector<bool> boundaries(static_cast<std::size_t>(text.size()) + 1, false);
    boundaries.front() = true;
    boundaries.back() = true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        boundaries[static_cast<std::size_t>(next)] = true;
    return boundaries;
}

static bool isRegionalIndicator(char32_t c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Qt (6.4 at least) loses count of regional indicators when the first one directly follows an
// emoji: U+1F600 followed by two flags comes out as the emoji, a lone indicator, a pair made of
// one half of each flag, and another lone indicator.
// Within a run of regional indicators the breaks are fully determined (one after every second
// indicator from the run's start), so they are set here; the breaks at either end of the run
// depend on the neighbours and stay as Qt found them.
static void pairRegionalIndicators(QStringView text, std::vector<bool>& boundaries)
{
    qsizetype runLength = 0;
    for (qsizetype index = 0; index < text.size();) {
        const qsizetype position = index;
        if (!isRegionalIndicator(decodeAt(text, index))) {
            runLength = 0;
            continue;
        }
        if (runLength > 0)
            boundaries[static_cast<std::size_t>(position)] = runLength % 2 == 0;
        ++runLength;
    }
}

std::vector<QStringView> userPerceivedCharacters(QStringView text)
{
    std::vector<QStringView> characters;
    if (text.isEmpty())
        return characters;
    std::vector<bool> boundaries = graphemeBoundaries(text);
    pairRegionalIndicators(text, boundaries);
    qsizetype start = 0;
    for (qsizetype offset = 1; offset <= text.size(); ++offset) {
        if (boundaries[static_cast<std::size_t>(offset)]) {
            characters.push_back(text.sliced(start, offset - start));
            start = offset;
        }
    }
    return characters;
}

char32_t firstCodePoint(QStringView character)
{
    if (character.isEmpty())
        return 0;
    qsizetype index = 0;
    return decodeAt(character, index);
}

bool isLetterOrNumber(QStringView character)
{
    return !character.isEmpty() && QChar::isLetterOrNumber(firstCodePoint(character));
}

QString fullLowercase(const QString& text)
{
    return text.toLower();
}

QString plainTextKey(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

int compareCodePoints(QStringView a, QStringView b)
{
    // QString's own comparison works on UTF-16 units, which puts every non-BMP character
    // (surrogates, 0xD800..0xDFFF) before U+E000..U+FFFF; decoding keeps code point order.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t left = decodeAt(a, i);
        const char32_t right = decodeAt(b, j);
        if (left != right)
            return left < right ? -1 : 1;
    }
    const bool aLeft = i < a.size();
    const bool bLeft = j < b.size();
    return aLeft == bLeft ? 0 : (aLeft ? 1 : -1);
}

int plainTextCompare(const QString& a, const QString& b)
{
    return compareCodePoints(plainTextKey(a), plainTextKey(b));
}

QCollator localizedCaseInsensitiveCollator()
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QCollator localizedStandardCollator()
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

int localizedCaseInsensitiveCompare(const QString& a, const QString& b)
{
    return localizedCaseInsensitiveCollator().compare(a, b);
}

int localizedStandardCompare(const QString& a, const QString& b)
{
    return localizedStandardCollator().compare(a, b);
}

QString normalizedName(const QString& name)
{
    QString result = fullLowercase(name);
    result.removeIf([](QChar c) {
        return c == u'-' || c == u'_' || c == u' ' || c == u'.';
    });
    return result;
}

namespace {

// A non-negative decimal number as digit strings: "12.340" is {"12", "340"}. The integer part is
// never empty and has no leading zeros except a lone "0".
struct DecimalDigits {
    std::string integer;
    std::string fraction;
};

// The shortest decimal digits that read back as `magnitude` (>= 0, finite), placed around the
// decimal point. Rounding has to start from these digits (and not from the binary value) so that
// 9.9995 is treated as the tie it looks like. They come from the scientific form: the fixed form
// of std::to_chars spells out every integer digit of a large value exactly (1e23 becomes
// 99999999999999991611392), whereas the shortest digits are "1" followed by zeros.
DecimalDigits shortestDigits(double magnitude)
{
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                            magnitude, std::chars_format::scientific);
    if (error != std::errc())
        return {"0", ""};
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    int exponent = 0;
    const std::string_view exponentText = text.substr(e + 1);
    const std::size_t skip = exponentText.front() == '+' ? 1 : 0;
    std::from_chars(exponentText.data() + skip, exponentText.data() + exponentText.size(),
                    exponent);

    // The number is 0.<digits> times 10^(exponent + 1).
    const long integerLength = long(exponent) + 1;
    if (integerLength <= 0)
        return {"0", std::string(static_cast<std::size_t>(-integerLength), '0') + digits};
    const auto split = static_cast<std::size_t>(integerLength);
    if (split >= digits.size())
        return {digits + std::string(split - digits.size(), '0'), ""};
    return {digits.substr(0, split), digits.substr(split)};
}

// Whether dropping `dropped` (the digits after the last kept one) rounds the kept digits up,
// half-to-even: more than half rounds up, exactly half rounds to an even last kept digit.
bool roundsUp(std::string_view dropped, char lastKept)
{
    if (dropped.empty() || dropped.front() < '5')
        return false;
    if (dropped.front() > '5')
        return true;
    const bool moreThanHalf =
        dropped.substr(1).find_first_not_of('0') != std::string_view::npos;
    return moreThanHalf || (lastKept - '0') % 2 == 1;
}

// Adds one unit in the last place, carrying through nines ("9.99" -> "10.00" as digits).
void incrementDigits(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// `digits` rounded half-to-even to `fractionDigits` fraction digits.
DecimalDigits roundedDigits(const DecimalDigits& digits, int fractionDigits)
{
    const auto kept = static_cast<std::size_t>(fractionDigits);
    std::string fraction = digits.fraction.substr(0, std::min(kept, digits.fraction.size()));
    fraction.resize(kept, '0');
    const std::string_view dropped = kept < digits.fraction.size()
        ? std::string_view(digits.fraction).substr(kept)
        : std::string_view();

    std::string all = digits.integer + fraction;
    if (roundsUp(dropped, all.back()))
        incrementDigits(all);
    const std::size_t integerLength = all.size() - kept;
    return {all.substr(0, integerLength), all.substr(integerLength)};
}

// The locale's ten digits as texts; a digit may lie outside the BMP.
std::array<QString, 10> localeDigits(const QLocale& locale)
{
    const char32_t zero = firstCodePoint(locale.zeroDigit());
    std::array<QString, 10> digits;
    for (char32_t d = 0; d < 10; ++d) {
        const char32_t codePoint = zero + d;
        digits[d] = QString::fromUcs4(&codePoint, 1);
    }
    return digits;
}

QString mapDigits(std::string_view digits, const std::array<QString, 10>& localDigits)
{
    QString text;
    for (const char digit : digits)
        text += localDigits[static_cast<std::size_t>(digit - '0')];
    return text;
}

// Group sizes counted from the right (the first group, then the one every further group
// repeats) as the locale applies them to a long number; {0, 0} when it doesn't group. Read off
// the locale's own formatting of a 19-digit number so that its grouping style (e.g. 3 then 2)
// and its number options are honoured.
std::pair<qsizetype, qsizetype> groupSizes(const QLocale& locale,
                                           const std::array<QString, 10>& localDigits)
{
    const QString separator = locale.groupSeparator();
    const QString sample = locale.toString(qulonglong(1111111111111111111ULL));
    if (separator.isEmpty() || !sample.contains(separator))
        return {0, 0};
    const QStringList groups = sample.split(separator);
    const qsizetype width = std::max<qsizetype>(1, localDigits[1].size());
    const qsizetype first = groups.back().size() / width;
    // The leftmost group may be partial, so the repeating size comes from a group between two
    // separators whenever there is one.
    const qsizetype repeated = groups.size() >= 3 ? groups.at(groups.size() - 2).size() / width
                                                  : first;
    return {first, repeated};
}

// Grouping for integer parts too long for QLocale's integer formatting (beyond 64 bits).
QString groupLongInteger(const std::string& digits, const QLocale& locale,
                         const std::array<QString, 10>& localDigits)
{
    const auto [first, repeated] = groupSizes(locale, localDigits);
    if (first <= 0 || repeated <= 0)
        return mapDigits(digits, localDigits);
    QStringList groups;
    auto end = static_cast<qsizetype>(digits.size());
    qsizetype size = first;
    while (end > 0) {
        const qsizetype begin = std::max<qsizetype>(0, end - size);
        const std::string_view group = std::string_view(digits).substr(
            static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        groups.prepend(mapDigits(group, localDigits));
        end = begin;
        size = repeated;
    }
    return groups.join(locale.groupSeparator());
}

QString groupInteger(const std::string& digits, const QLocale& locale,
                     const std::array<QString, 10>& localDigits)
{
    // QLocale knows every locale's grouping rules (including minimum grouping digits), so it
    // formats the integer part whenever it fits its integer types.
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc() && end == digits.data() + digits.size())
        return locale.toString(qulonglong(value));
    return groupLongInteger(digits, locale, localDigits);
}

} // namespace

QString formatDecimal(double value, int fractionDigits, const QLocale& locale)
{
    if (!std::isfinite(value))
        return {};
    fractionDigits = std::max(fractionDigits, 0);
    const DecimalDigits rounded = roundedDigits(shortestDigits(std::fabs(value)), fractionDigits);

    // A value that rounds to all zeros is shown without a sign: "-0.000" would suggest a
    // negative quantity that isn't there.
    const bool allZero = rounded.integer.find_first_not_of('0') == std::string::npos
        && rounded.fraction.find_first_not_of('0') == std::string::npos;
    const bool showSign = std::signbit(value) && !allZero;

    const std::array<QString, 10> digits = localeDigits(locale);
    QString text;
    if (showSign)
        text += locale.negativeSign();
    text += groupInteger(rounded.integer, locale, digits);
    if (fractionDigits > 0)
        text += locale.decimalPoint() + mapDigits(rounded.fraction, digits);
    return text;
}

std::optional<QString> decodeStrictUtf8(const QByteArray& bytes)
{
    // Stateless: the bytes are the whole text, so a sequence cut off at the end is an error too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString trimmedOfSpacesAndTabs(const QString& text)
{
    return trimmedBy(text, [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

QString endingInOneFullStop(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && (text.at(end - 1) == QLatin1Char('.') || text.at(end - 1).isSpace()))
        --end;
    return text.left(end) + QLatin1Char('.');
}

} // namespace sw
