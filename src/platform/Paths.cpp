/*
 * Works on POSIX-style paths purely as strings: tilde expansion and abbreviation against a home
 * directory, lexical resolution of "." and "..", splitting off components and extensions, and
 * conversion between raw file-name bytes and QString. Invalid UTF-8 bytes survive decoding by
 * being mapped one by one to lone surrogates U+DC80..U+DCFF, which encodeFileName turns back into
 * the same bytes. Only the one-argument expandTilde reads outside state, taking the home from
 * Context::home().
 */
#include "platform/Paths.h"

#include "platform/Context.h"

#include <QList>

namespace sw {

namespace {

// `home` followed by `rest` (empty, or beginning with "/"), joined without a doubled "/": a home
// of "/" and "/go" give "/go", not "//go".
QString joinedToHome(const QString& home, QStringView rest)
{
    QStringView base(home);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Leaves exactly one leading slash: a rest of "//x" becomes "/x".
    while (rest.startsWith(QLatin1String("//")))
        rest = rest.mid(1);
    QString joined = base.toString();
    joined.append(rest);
    // A home made only of slashes with an empty rest, as "~" with home "/", gives "/" rather than
    // an empty string.
    if (joined.isEmpty() && !home.isEmpty())
        return QStringLiteral("/");
    return joined;
}

} // namespace

QString expandTilde(const QString& path, const QString& home)
{
    // Only "~" and "~/..." are expanded; "~name" and every other path come back unchanged.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return joinedToHome(home, QStringView(path).mid(1));
    return path;
}

QString expandLeadingTildeSlash(const QString& path, const QString& home)
{
    if (path.startsWith(QLatin1String("~/")))
        return joinedToHome(home, QStringView(path).mid(1));
    return path;
}

QString expandTilde(const QString& path)
{
    // Context::home() is consulted only when the path could need it.
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    return expandTilde(path, Context::home());
}

QString abbreviatingWithTilde(const QString& path, const QString& home)
{
    if (home.isEmpty())
        return path;
    if (path == home)
        return QStringLiteral("~");
    // Home "/" is left out because "/x" would become "~x"; with home "/Users/a", "/Users/a/Docs"
    // gives "~/Docs" while "/Users/ab" is not under it.
    if (home != QLatin1String("/") && isPathUnder(path, home))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString standardizePath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QList<QStringView> parts;
    for (QStringView part : QStringView(path).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        // ".." removes the previous part unless that part is itself ".."; with nothing left, an
        // absolute path drops it ("/../x" gives "/x") and a relative one keeps it ("a/../../b"
        // gives "../b").
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty() && parts.last() != QLatin1String(".."))
                parts.removeLast();
            else if (!absolute)
                parts.append(part);
            continue;
        }
        parts.append(part);
    }
    QString result;
    result.reserve(path.size());
    for (QStringView part : parts) {
        if (absolute || !result.isEmpty())
            result += QLatin1Char('/');
        result += part;
    }
    // Everything cancelled: "/" for an absolute path, "." for a relative one.
    if (result.isEmpty())
        return absolute ? QStringLiteral("/") : QStringLiteral(".");
    return result;
}

bool isPathUnder(QStringView path, QStringView root)
{
    if (path == root)
        return true;
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The character after the prefix must be "/", so "/a/bc" is not under "/a/b".
    return path.size() > root.size() && path.startsWith(root) && path[root.size()] == QLatin1Char('/');
}

QString lastPathComponent(const QString& path)
{
    QStringView view(path);
    // Trailing slashes are dropped but a lone "/" is kept, so "a/b/" gives "b", "abc" gives itself
    // and "/" or "//" give an empty string.
    while (view.size() > 1 && view.endsWith(QLatin1Char('/')))
        view.chop(1);
    if (view == QLatin1String("/"))
        return {};
    const qsizetype slash = view.lastIndexOf(QLatin1Char('/'));
    return view.mid(slash + 1).toString();
}

QString deletingLastPathComponent(const QString& path)
{
    QStringView view(path);
    while (view.size() > 1 && view.endsWith(QLatin1Char('/')))
        view.chop(1);
    const qsizetype slash = view.lastIndexOf(QLatin1Char('/'));
    // "a" has no parent and gives an empty string; "/a" and "/" give "/"; "/a/b/" gives "/a".
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    return view.left(slash).toString();
}

QString appendingPathComponent(const QString& path, const QString& component)
{
    // The component is appended as given, without normalizing.
    if (path.isEmpty())
        return component;
    if (path.endsWith(QLatin1Char('/')))
        return path + component;
    return path + QLatin1Char('/') + component;
}

namespace {

// Index of the "." that starts the extension of the last component, or -1.
qsizetype extensionDot(QStringView path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot at the start of the name (".bashrc"), in a directory ("/x.y/file") or at the very end
    // ("a.") marks no extension; "a.tar.gz" gives the last dot.
    if (dot <= nameStart || dot == path.size() - 1)
        return -1;
    return dot;
}

} // namespace

QString pathExtension(const QString& path)
{
    QStringView view(path);
    while (view.size() > 1 && view.endsWith(QLatin1Char('/')))
        view.chop(1);
    // The view is chopped the same way extensionDot chops, so the returned index fits this view.
    const qsizetype dot = extensionDot(view);
    return dot < 0 ? QString() : view.mid(dot + 1).toString();
}

QString deletingPathExtension(const QString& path)
{
    QStringView view(path);
    while (view.size() > 1 && view.endsWith(QLatin1Char('/')))
        view.chop(1);
    const qsizetype dot = extensionDot(view);
    // Trailing slashes are gone from the result even without an extension: "a.txt/" gives "a".
    return dot < 0 ? view.toString() : view.left(dot).toString();
}

namespace {

// Length of the valid UTF-8 sequence starting at `s` (at most `left` bytes), or 0.
int validUtf8Length(const unsigned char* s, qsizetype left)
{
    const unsigned char c = s[0];
    int length;
    char32_t cp;
    if (c < 0x80)
        return 1;
    // Lead bytes C0, C1 and F5 and above never start a valid sequence, nor does a continuation
    // byte.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // Rejects overlong forms such as E0 80 80, values above U+10FFFF, and encoded surrogates; E2
    // 82 AC passes as U+20AC with length 3.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return 0;
    return length;
}

} // namespace

QString decodeFileName(const char* bytes, qsizetype length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    QString result;
    // Each byte yields at most one UTF-16 unit (four bytes give a surrogate pair), so the length
    // is enough.
    result.reserve(length);
    qsizetype i = 0;
    while (i < length) {
        qsizetype run = i;
        int step = 0;
        // Takes the longest run of valid sequences; ASCII always counts as valid, so a stopping
        // byte is 0x80 or above.
        while (run < length && (step = validUtf8Length(s + run, length - run)) > 0)
            run += step;
        if (run > i)
            result += QString::fromUtf8(bytes + i, run - i);
        if (run < length) {
            // One invalid byte b becomes U+DC00+b, U+DC80..U+DCFF; "a\xFFb" decodes to "a",
            // U+DCFF, "b".
            result += QChar(char16_t(0xDC00 + s[run]));
            ++run;
        }
        i = run;
    }
    return result;
}

QString decodeFileName(const QByteArray& bytes)
{
    return decodeFileName(bytes.constData(), bytes.size());
}

QByteArray encodeFileName(QStringView text)
{
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        char32_t cp = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            cp = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            result += char(unit - 0xDC00); // an escaped stray byte
            continue;
        } else if (QChar::isSurrogate(unit)) {
            // Other lone surrogates have no UTF-8 form and are written as U+FFFD.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            result += char(cp);
        } else if (cp < 0x800) {
            result += char(0xC0 | (cp >> 6));
            result += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // Three bytes for the rest of the BMP: U+20AC gives E2 82 AC.
            result += char(0xE0 | (cp >> 12));
            result += char(0x80 | ((cp >> 6) & 0x3F));
            result += char(0x80 | (cp & 0x3F));
        } else {
            result += char(0xF0 | (cp >> 18));
            result += char(0x80 | ((cp >> 12) & 0x3F));
            result += char(0x80 | ((cp >> 6) & 0x3F));
            result += char(0x80 | (cp & 0x3F));
        }
    }
    return result;
}

} // namespace sw
