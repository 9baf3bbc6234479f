#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace sw {

// How deep dictionaries and arrays may nest in a property list this program reads (the outermost
// container is level 1). Deeper input is treated as malformed, so a hostile file cannot exhaust
// the stack.
inline constexpr int maxPropertyListDepth = 512;

// Parses the old-style (OpenStep) text form of a property list, the form localized
// "InfoPlist.strings" files are written in.
//
// Encoding: UTF-16 when the data starts with a byte-order mark (little or big endian; an odd
// number of bytes after it is malformed), otherwise UTF-8 (a UTF-8 byte-order mark is skipped;
// bytes that are no valid UTF-8, such as a Latin-1 file's, make the document malformed).
//
// Accepted forms:
// - a dictionary `{ key = value; ... }`, an array `( value, value, ... )` (a trailing "," is
//   allowed), a string or a data block as the whole document;
// - the ".strings" form: `key = value;` pairs with no braces around them, read as a dictionary.
//   The table ends where no key starts after a ";": the pairs before trailing junk such as a stray
//   "}", a second ";" or a quoted key never closed are kept. Input holding nothing but white space
//   and comments is an empty dictionary.
// Inside dictionaries, `"key";` is shorthand for `"key" = "key";`. Keys are strings. Every pair
// ends with ";", the last one too. A repeated key keeps its last value.
//
// Values: quoted strings ("..." or '...') with the escapes \a \b \f \n \r \t \v; \U followed by
// up to four hex digits (one UTF-16 unit, U+0000 when no digit follows; a surrogate pair written
// as two escapes forms one character); \ followed by one to three octal digits (the byte with
// that value, only its low eight bits, read in the NeXTSTEP encoding; U+0000 for its two codes
// without a character); and \ before any other character for that character itself (\" \'
// \\ and also \u, which is a plain "u"). Unquoted strings of A-Z a-z 0-9 _ $ / : . -; data
// `<0fbd 7777>` (pairs of hex digits; spaces, tabs, line ends and U+2028/U+2029 between pairs,
// no other white space); nested dictionaries and arrays. Comments (`/* ... */`, and `// ...` to
// the end of the line) may appear wherever white space may; a "/*" never closed runs to the end
// of the text. These are the rules of Foundation's old-style reader.
//
// Results use the types of parsePropertyList(): QVariantMap, QVariantList, QString and
// QByteArray. Absent on any malformed input, including nesting deeper than maxPropertyListDepth.
// Hostile input cannot make it read outside `data` or loop without progress.
std::optional<QVariant> parseTextPropertyList(const QByteArray& data);

} // namespace sw
