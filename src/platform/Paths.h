#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace sw {

// Path texts as the program shows and compares them: absolute, "/"-separated logical paths.

// `path` with a leading "~" (alone or followed by "/") replaced by `home`, as the platform expands
// the paths of rules and settings; any other text is returned unchanged ("~user" forms are not
// expanded). The home and the rest never meet in a doubled "/": with a home of "/", "~/go" is
// "/go" and "~" is "/".
QString expandTilde(const QString& path, const QString& home);
// The same with the logical home folder of the current context.
QString expandTilde(const QString& path);
// Only a leading "~/" replaced by `home`, joined as expandTilde() joins it: for texts that tools
// and their settings files print (a PATH piece, an npm prefix, a GOPATH), where "~" alone is a
// relative name and no home folder.
QString expandLeadingTildeSlash(const QString& path, const QString& home);

// The reverse of expandTilde: `path` with a leading `home` folder shown as "~" ("~" for the home
// itself, "~/x" below it); any other path unchanged.
QString abbreviatingWithTilde(const QString& path, const QString& home);

// Lexical standardizing: repeated "/" collapsed, "." dropped, ".." removes the component before
// it (never climbing above "/"), no trailing "/" except for "/" itself. Links are not looked at.
// A relative path stays relative.
QString standardizePath(const QString& path);

// True when `path` equals `root` or begins with `root` followed by "/". Every absolute path lies
// under "/". Both are compared as given: standardize them first.
bool isPathUnder(QStringView path, QStringView root);

// The last component of `path` ("" for "/").
QString lastPathComponent(const QString& path);
// `path` without its last component ("/" for a top-level item).
QString deletingLastPathComponent(const QString& path);
// `path` + "/" + `component`, without doubling a "/".
QString appendingPathComponent(const QString& path, const QString& component);

// The extension of the last component: the text after its last ".", or "" when there is none,
// when the only "." starts the name (".hidden") or when the name ends with "." ("Foo 2.0" has
// the extension "0").
QString pathExtension(const QString& path);
// `path` with the extension of its last component and the "." before it removed.
QString deletingPathExtension(const QString& path);

// File names on disk are bytes. Valid UTF-8 decodes as usual; every byte that is not part of valid
// UTF-8 becomes the lone surrogate U+DC80 + (byte - 0x80), which encodeFileName() turns back into
// that byte, so every name found on disk round-trips unchanged.
QString decodeFileName(const char* bytes, qsizetype length);
QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(QStringView text);

} // namespace sw
