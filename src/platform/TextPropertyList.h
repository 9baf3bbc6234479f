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
// invalid UTF-8 sequences become U+FFFD).
//
// Accepted forms:
// - a dictionary `{ key = value; ... }`, an array `( value, value, ... )` (a trailing "," is
//   allowed), a string or a data block as the whole document;
// - the ".strings" form: `key = value;` pairs with no braces around them, read as a dictionary.
//   Input holding nothing but white space and comments is an empty dictionary.
// Inside dictionaries, `"key";` is shorthand for `"key" = "key";`. Keys are strings. Every pair
// ends with ";", the last one too. A repeated key keeps its last value.
//
// Values: quoted strings ("..." or '...') with the escapes \a \b \f \n \r \t \v; \U followed by
// up to four hex digits (one UTF-16 unit, U+0000 when no digit follows; a surrogate pair written
// as two escapes forms one character); \ followed by one to three octal digits (the byte with
// that value, only its low eight bits, read in the NeXTSTEP encoding; U+0000 for its two codes
// without a character); and \ before any other character for that character itself (\" \'
// \\ and also \u, which is a plain "u"). Unquoted strings of A-Z a-z 0-9 _ $ / : . -; data
// `<0fbd 7777>` (pairs of hex digits, white space between pairs); nested dictionaries and
// arrays. Comments (`/* ... */`, and `// ...` to the end of the line) may appear wherever white
// space may. These are the rules of Foundation's old-style reader.
//
// Results use the types of parsePropertyList(): QVariantMap, QVariantList, QString and
// QByteArray. Absent on any malformed input, including nesting deeper than maxPropertyListDepth.
// Hostile input cannot make it read outside `data` or loop without progress.
std::optional<QVariant> parseTextPropertyList(const QByteArray& data);

} // namespace sw
