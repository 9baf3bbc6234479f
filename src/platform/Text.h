#pragma once

#include <QByteArray>
#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace sw {

// Text helpers shared by every list, matcher and size label. All of them are safe to call from
// any thread at the same time: each call builds its own QLocale and QCollator and shares none.

// The user-perceived characters (extended grapheme clusters) of `text`, in order, as views into
// `text`: "e" + U+0301 is one character, so is "\r\n", an emoji ZWJ sequence or a flag. The views
// are valid only as long as the text they look into. Empty text gives no characters.
std::vector<QStringView> userPerceivedCharacters(QStringView text);

// The first code point of `character` (a surrogate pair is decoded); U+0000 for empty text.
char32_t firstCodePoint(QStringView character);

// True when the first code point of `character` is a Unicode letter (L*) or number (N*); false for
// empty text. Combining marks after it don't matter.
bool isLetterOrNumber(QStringView character);

// `text` in lower case with the full Unicode mapping (a character may become several, e.g.
// U+0130 becomes "i" + U+0307).
QString fullLowercase(const QString& text);

// The form of `text` that plain text order compares: its canonical composition (NFC).
QString plainTextKey(const QString& text);

// Compares two texts by their Unicode code points, first difference deciding and a proper prefix
// coming first. A surrogate pair counts as the code point it encodes, so U+1F600 comes after
// U+FFFD. No normalization and no locale. Returns -1, 0 or 1.
int compareCodePoints(QStringView a, QStringView b);

// Plain text order: both texts canonically composed (NFC), then compared by code points. No case
// folding and no locale: "B" < "a" and "z" < "é". Canonically equivalent texts compare equal.
// Returns -1, 0 or 1.
int plainTextCompare(const QString& a, const QString& b);

// A collator for the current default locale that ignores case. A collator is not thread-safe:
// make one per thread (or per call) and don't share it.
QCollator localizedCaseInsensitiveCollator();

// A collator for the current default locale that sorts like a file browser: case-insensitive,
// with runs of digits compared by numeric value ("file2" < "file10"). Not thread-safe, like the
// one above.
QCollator localizedStandardCollator();

// Compares with the current locale's collation, ignoring case. <0, 0 or >0.
int localizedCaseInsensitiveCompare(const QString& a, const QString& b);

// Compares like a file browser sorts names in the current locale: case-insensitive, digit runs by
// numeric value ("iOS 9.3" < "iOS 17.5"). Texts that differ only in case may compare equal.
// <0, 0 or >0.
int localizedStandardCompare(const QString& a, const QString& b);

// The form of a name used to match names against each other: fully lower-cased, then every "-",
// "_", " " and "." removed ("My-App_2.0 Helper" -> "myapp20helper").
QString normalizedName(const QString& name);

// `value` with exactly `fractionDigits` fraction digits (a negative count is taken as 0), in
// `locale`: the locale's digits, decimal point, grouping of the integer part and negative sign.
// Rounding is half-to-even on the shortest decimal text that reads back as `value` (0.0625 ->
// "0.062", 9.9995 -> "10.000", 0.1 with 20 digits -> "0.10000000000000000000", 1e23 with none
// -> "100,000,000,000,000,000,000,000"), not on the exact binary value. A negative value carries the negative sign only when some shown digit is non-zero
// (-0.0004 with 3 digits is "0.000"). NaN and infinities give an empty text.
QString formatDecimal(double value, int fractionDigits, const QLocale& locale);

// `bytes` decoded as UTF-8, or absent when they are not valid UTF-8 (a stray or truncated
// sequence, an encoded surrogate, an overlong form). Unlike QString::fromUtf8, nothing is
// replaced silently.
std::optional<QString> decodeStrictUtf8(const QByteArray& bytes);

// `text` without the characters at either end for which `trims` is true.
template <typename Predicate>
QString trimmedBy(const QString& text, Predicate trims)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trims(text[start]))
        ++start;
    while (end > start && trims(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// `text` without the spaces and tabs at either end (other white space stays).
QString trimmedOfSpacesAndTabs(const QString& text);

// A sentence that ends in a cause given by another layer (a network, parser or file-system error
// text, which may or may not end in a full stop): `text` without its trailing full stops and
// spaces, then one full stop.
QString endingInOneFullStop(const QString& text);

} // namespace sw
