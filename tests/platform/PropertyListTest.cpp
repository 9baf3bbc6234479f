/*
 * Tests the property-list readers. parsePropertyList chooses between the binary, XML and old-style
 * text forms; parseTextPropertyList reads the text form alone; xmlPropertyListDates lists the
 * dates of an XML document as seconds from 2001; readPropertyList reads a file through the context
 * file system; and the plist* getters pick typed values out of a dictionary. Documents come from
 * the test writers, are written out as text, or are assembled byte by byte with
 * assembleBinaryPlist and binaryArray when a case needs a structure no writer emits. Every case
 * compares a std::optional<QVariant>: the value read, or nullopt for a refused document.
 */
#include "platform/PropertyList.h"
#include "platform/TextPropertyList.h"

#include "support/MacTree.h"
#include "support/PlistWriter.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QThread>
#include <QtEndian>
#include <QDebug>

#include <cerrno>
#include <functional>
#include <memory>
#include <limits>
#include <vector>

// Readable failure messages for QVariants (found by argument-dependent lookup, hence global).
static void PrintTo(const QVariant& value, std::ostream* out)
{
    // QDebug streams into the QString, giving the same text qDebug() would print for the value.
    QString text;
    QDebug(&text) << value;
    *out << text.toStdString();
}

namespace sw {
namespace {

// ---------------------------------------------------------------------------------------------
// Helpers

QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    // insert replaces, so a key given twice keeps its later value.
    QVariantMap result;
    for (const auto& [key, value] : pairs)
        result.insert(key, value);
    return result;
}

// `text` encoded as UTF-16 with a byte-order mark.
QByteArray utf16WithBom(const QString& text, bool bigEndian)
{
    // The mark is FE FF for big-endian and FF FE for little-endian. Each code unit then follows in
    // that byte order.
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    // A character beyond U+FFFF is already two QChars in a QString, so writing each unit yields
    // its surrogate pair. U+00E9 becomes 00 E9 big-endian or E9 00 little-endian.
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xFF);
        out.append(bigEndian ? high : low);
        out.append(bigEndian ? low : high);
    }
    return out;
}

void appendBigEndian(QByteArray& out, quint64 value, int width)
{
    // Writes the low `width` bytes of value, most significant first: 0x1234 with width 2 gives 12
    // 34. Bytes above `width` are dropped.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// A binary property list assembled by hand from raw objects (objects[i] is the encoding of
// object i), so tests can build what no writer produces: cycles, shared references, wrong
// offsets.
QByteArray assembleBinaryPlist(const std::vector<QByteArray>& objects, quint64 top, int refSize = 1,
                               int offsetSize = 1)
{
    // Layout: the 8-byte header, the objects in order, the offset table, then a 32-byte trailer.
    // One 1-byte object with sizes of 1 puts the object at 8, the table at 9 (holding 08) and the
    // trailer at 10, 42 bytes in all.
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    for (const QByteArray& object : objects) {
        // Each offset counts from the start of the file, header included, so the first object is
        // at 8.
        offsets.push_back(quint64(out.size()));
        out += object;
    }
    const quint64 tableOffset = quint64(out.size());
    // With the default offsetSize of 1, every offset must stay below 256, or appendBigEndian cuts
    // it.
    for (const quint64 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    // The trailer: six zero bytes, the offset size, the reference size, then the object count, the
    // top object's index and the offset table's position, each in 8 bytes.
    out += QByteArray(6, '\0');
    out.append(char(offsetSize));
    out.append(char(refSize));
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, top, 8);
    appendBigEndian(out, tableOffset, 8);
    return out;
}

// A binary array object referring to `refs`.
QByteArray binaryArray(std::initializer_list<quint64> refs, int refSize = 1)
{
    // The marker byte holds the element count in its low four bits, so only counts below 16 fit.
    // Each reference follows in refSize bytes.
    QByteArray out(1, char(0xA0 | int(refs.size())));
    for (const quint64 ref : refs)
        appendBigEndian(out, ref, refSize);
    return out;
}

// The three forms that the nesting tests loop over.
enum class Form { text, xml, binary };

// Gives SCOPED_TRACE a readable name for each form.
const char* formName(Form form)
{
    switch (form) {
    case Form::text: return "text";
    case Form::xml: return "xml";
    case Form::binary: return "binary";
    }
    return "?";
}

// `depth` arrays, each the only element of the one around it, in the given form.
QByteArray nestedArrays(Form form, int depth)
{
    switch (form) {
    case Form::text:
        // Depth 3 gives "((()))"; the XML form nests tags the same way.
        return QByteArray(depth, '(') + QByteArray(depth, ')');
    case Form::xml:
        return "<plist>" + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth)
            + "</plist>";
    case Form::binary: {
        std::vector<QByteArray> objects;
        // Object i refers to object i + 1 with 4-byte references, and the last object is an empty
        // array, so depth 3 gives three objects with object 0 on top. The 4-byte sizes let 200000
        // objects be addressed, which one byte could not.
        for (int i = 0; i + 1 < depth; ++i)
            objects.push_back(binaryArray({quint64(i + 1)}, 4));
        objects.push_back(binaryArray({}));
        return assembleBinaryPlist(objects, 0, 4, 4);
    }
    }
    // Reached only for a value outside the enum.
    return {};
}

// ---------------------------------------------------------------------------------------------
// XML and binary through libplist

// Every value type, as both writers of real files produce it.
QVariantMap everyType()
{
    // Covers each value type, with the 64-bit extremes, an empty string, data holding NUL and 0xFF
    // bytes, text beyond the BMP with markup characters, a UTC date and empty containers inside an
    // array.
    return map({
        {"String", QStringLiteral("Caf\u00e9 \u2014 \U0001F600 & <tags>")},
        {"Empty", QString()},
        {"True", true},
        {"False", false},
        {"Small", qint64(42)},
        {"Negative", qint64(-7)},
        {"Smallest", std::numeric_limits<qint64>::min()},
        {"Unsigned", std::numeric_limits<quint64>::max()},
        {"Real", 0.25},
        {"Date", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {"Data", QByteArray("\x00\x01\xFFz", 4)},
        {"Array", QVariantList{QStringLiteral("a"), qint64(1), QVariantList{}, QVariantMap{}}},
        {"Nested", map({{"Inner", map({{"Deep", QStringLiteral("yes")}})}})},
    });
}

TEST(PropertyListTest, XmlAndBinaryOfTheSameDictionaryParseEqual)
{
    const QVariantMap expected = everyType();
    // Both documents encode the same map, one through each writer.
    const std::optional<QVariant> fromXml = parsePropertyList(test::xmlPlist(expected));
    const std::optional<QVariant> fromBinary = parsePropertyList(test::binaryPlist(expected));
    ASSERT_TRUE(fromXml) << "xml";
    ASSERT_TRUE(fromBinary) << "binary";
    EXPECT_EQ(*fromXml, QVariant(expected));
    EXPECT_EQ(*fromBinary, QVariant(expected));

    // Equality above compares numbers across types; the integer types themselves are part of the
    // contract.
    for (const auto& parsed : {*fromXml, *fromBinary}) {
        const QVariantMap dictionary = parsed.toMap();
        // Values within the signed range read as LongLong; only the unsigned maximum reads as
        // ULongLong.
        EXPECT_EQ(dictionary.value("Small").typeId(), QMetaType::LongLong);
        EXPECT_EQ(dictionary.value("Negative").typeId(), QMetaType::LongLong);
        EXPECT_EQ(dictionary.value("Smallest").typeId(), QMetaType::LongLong);
        EXPECT_EQ(dictionary.value("Unsigned").typeId(), QMetaType::ULongLong);
        // Dates come back as UTC whatever the local time zone.
        EXPECT_EQ(dictionary.value("Date").toDateTime().timeSpec(), Qt::UTC);
    }
}

// Dates read as the document stores them, far outside 1932...2069 too (libplist keeps dates in
// 32 bits), in both forms; a date that is not a number refuses the file.
TEST(PropertyListTest, DatesReadAsStored)
{
    // The years run from 1 to 99999. 1932-12-13T20:45:52 lies exactly 2^31 seconds before
    // 2001-01-01, the edge of a signed 32-bit count from there, and 2001-01-01 is zero.
    const QDateTime dates[] = {
        QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0), Qt::UTC),
        QDateTime(QDate(2100, 6, 30), QTime(12, 0, 0), Qt::UTC),
        QDateTime(QDate(2200, 12, 31), QTime(23, 59, 59), Qt::UTC),
        QDateTime(QDate(1932, 12, 13), QTime(20, 45, 52), Qt::UTC),
        QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0), Qt::UTC),
        QDateTime(QDate(1, 1, 1), QTime(0, 0, 0), Qt::UTC),
        QDateTime(QDate(99999, 3, 1), QTime(0, 0, 1), Qt::UTC),
    };
    // The writers at hand go through libplist's 32 bits, so the documents are made here: the XML
    // text by hand, the binary form by setting the stored double of a date written there.
    const QDateTime placeholder(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // A binary list holding one date, written by the writer; its date bytes are patched below.
    const QByteArray valid = test::binaryPlist(map({{"When", placeholder}}));
    // Seconds from 2001-01-01 rather than 1970; XmlDateTexts shows 2001-01-01 reading as zero.
    const double stored = double(placeholder.toSecsSinceEpoch() - 978307200);
    QByteArray storedBytes(8, '\0');
    qToBigEndian(stored, storedBytes.data());
    // Finds the marker followed by the stored double. The ASSERT checks that the writer laid the
    // date out this way.
    const qsizetype at = valid.indexOf(QByteArray("\x33", 1) + storedBytes);
    ASSERT_GE(at, 0);
    // Overwrites the 8 bytes after the marker. The length stays the same, so every offset in the
    // list stays valid.
    const auto binaryWithDate = [&](double seconds) {
        QByteArray bytes = valid;
        QByteArray value(8, '\0');
        qToBigEndian(seconds, value.data());
        bytes.replace(at + 1, 8, value);
        return bytes;
    };

    for (const QDateTime& date : dates) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        const QDate day = date.date();
        const QTime time = date.time();
        // Built field by field with zero padding to at least four year digits: year 1 becomes
        // "0001", while 99999 keeps all five digits.
        const QString text = QStringLiteral("%1-%2-%3T%4:%5:%6Z")
                                 .arg(day.year(), 4, 10, QLatin1Char('0'))
                                 .arg(day.month(), 2, 10, QLatin1Char('0'))
                                 .arg(day.day(), 2, 10, QLatin1Char('0'))
                                 .arg(time.hour(), 2, 10, QLatin1Char('0'))
                                 .arg(time.minute(), 2, 10, QLatin1Char('0'))
                                 .arg(time.second(), 2, 10, QLatin1Char('0'));
        // The date appears both as a dictionary value and inside an array, so both positions are
        // read.
        const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>When</key><date>"
                               + text.toLatin1() + "</date><key>Also</key><array><date>" + text.toLatin1()
                               + "</date><string>x</string></array></dict></plist>";
        const std::optional<QVariant> fromXml = parsePropertyList(xml);
        ASSERT_TRUE(fromXml) << xml.toStdString();
        EXPECT_EQ(*fromXml, QVariant(map({{"When", date}, {"Also", QVariantList{date, QStringLiteral("x")}}})));

        // Dividing milliseconds by 1000 keeps any fraction. For these whole-second dates the
        // result is a whole number, and even year 99999 is exactly representable as a double.
        const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
        const std::optional<QVariant> fromBinary = parsePropertyList(binaryWithDate(seconds));
        ASSERT_TRUE(fromBinary);
        // Only the patched date is compared; the rest of the list is the writer's.
        EXPECT_EQ(fromBinary->toMap().value("When").toDateTime(), date);
    }

    // A binary date is a big-endian double after the marker 0x33: NaN and the infinities refuse
    // the file, as does a date too far to be a date.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_FALSE(parsePropertyList(binaryWithDate(bad))) << bad;
    }
    // The XML form has no text for them; a date that is no date is refused there.
    EXPECT_FALSE(parsePropertyList(QByteArray("<plist version=\"1.0\"><date>soon</date></plist>")));
    // An empty date element is refused as well.
    EXPECT_FALSE(parsePropertyList(QByteArray("<plist version=\"1.0\"><date/></plist>")));
    // Dates inside comments are no dates.
    const auto commented = parsePropertyList(
        QByteArray("<plist version=\"1.0\"><!-- <date>x</date> --><dict><key>k</key><date>2100-01-01T00:00:00Z</date></dict></plist>"));
    // The date inside the comment would be refused as text, so the list reads only if the comment
    // is skipped. The real date, in 2100, lies beyond the 32-bit range.
    ASSERT_TRUE(commented);
    EXPECT_EQ(commented->toMap().value("k").toDateTime(), QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC));
}

// The dates are the <date> elements an XML reader finds: markup characters inside attribute
// values, declarations, processing instructions, comments and CDATA do not start or end
// anything, and a date written with white space around it reads as its text.
TEST(PropertyListTest, XmlDatesAreTheElementsAnXmlReaderFinds)
{
    const QDateTime y2001(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime y2150(QDate(2150, 1, 1), QTime(0, 0), Qt::UTC);
    // "-->" closes comments; here it is an attribute value and a string value, where it ends
    // nothing.
    const QString arrow = QStringLiteral("-->");
    struct Case {
        const char* xml;
        QVariantList values;
    };
    // The first case hides one date in a processing instruction and another in a comment. The
    // second puts a tag inside CDATA and spaces around a date. The third quotes "?>" inside
    // instructions. The fourth puts multibyte text before the date, so byte and character
    // positions differ.
    const Case cases[] = {
        {R"(<?xml version="1.0"?><?note <date>1999-01-01T00:00:00Z</date>?><plist version="1.0" a="-->"><array>)"
         R"(<!-- <date>1999-01-01T00:00:00Z</date> --><date>2150-01-01T00:00:00Z</date><string>--></string></array></plist>)",
         {y2150, arrow}},
        {R"(<plist version="1.0"><array><date>2001-01-01T00:00:00Z</date>)"
         R"(<string><![CDATA[<date>x</date>]]></string><date> 2150-01-01T00:00:00Z </date></array></plist>)",
         {y2001, QStringLiteral("<date>x</date>"), y2150}},
        // A quoted "?>" ends a processing instruction all the same.
        {R"(<plist version="1.0"><array><?pi x="?><date>2150-01-01T00:00:00Z</date>)"
         R"(<?pi "?><string>x</string></array></plist>)",
         {y2150, QStringLiteral("x")}},
        // Characters of two, three and four bytes come before the date.
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array><string>Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x9C\x93 \xF0\x9F\x98\x80</string><date>2150-01-01T00:00:00Z</date></array></plist>",
         {QStringLiteral("Grüße ✓ \U0001F600"), y2150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        const std::optional<QVariant> parsed = parsePropertyList(QByteArray(c.xml));
        ASSERT_TRUE(parsed);
        // Dates are compared as QDateTime values, in document order with the strings.
        EXPECT_EQ(parsed->toList(), c.values);
    }
}

// Documents crafted so that a reader other than an XML reader would find other values in them:
// each reads as an XML reader reads it, or is refused. A DOCTYPE with an internal subset is
// refused whatever the subset holds, and no entity is expanded from one.
TEST(PropertyListTest, CraftedXmlReadsAsAnXmlReaderReadsItOrIsRefused)
{
    // The plain public DOCTYPE with no internal subset; the cases that add it show it changes
    // nothing.
    const QByteArray doctype =
        R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)";
    const QDateTime y2020(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime y2150(QDate(2150, 1, 1), QTime(0, 0), Qt::UTC);
    // Any internal subset is refused, so hidden documents, declared entities and entities that
    // would expand to 4 × 10 × 10 × 10 = 4000 characters never come into play. Where a document is
    // accepted, references decode even in numbers and data: "&#49;2" is 12, "&#50;.5" is 2.5, and
    // "&#89;Q==" is "YQ==", the base64 of "a".
    const struct {
        const char* name;
        QByteArray xml;
        std::optional<QVariant> expected;
    } cases[] = {
        {"dates swapped by a document hidden in the subset",
         R"(<!DOCTYPE plist [ <!-- ]><plist><dict><key>expires</key><date>2001-01-01T00:00:00Z</date>)"
         R"(<key>created</key><date>2001-01-01T00:00:01Z</date></dict></plist> --> ]>)"
         R"(<plist version="1.0"><dict><key>created</key><date>2020-01-01T00:00:00Z</date>)"
         R"(<key>expires</key><date>2150-01-01T00:00:00Z</date></dict></plist>)",
         std::nullopt},
        {"a string hidden in the subset",
         R"(<!DOCTYPE plist [ <!-- ]><plist><string>EVIL</string></plist> --> ]><plist version="1.0"><string>GOOD</string></plist>)",
         std::nullopt},
        {"a string hidden in a single-quoted literal of the subset",
         R"(<!DOCTYPE plist [ <!ENTITY x ']><plist><string>EVIL</string></plist>'> ]><plist><string>GOOD</string></plist>)",
         std::nullopt},
        {"an entity declared in the subset", R"(<!DOCTYPE plist [ <!ENTITY e "EVIL"> ]><plist><string>&e;</string></plist>)",
         std::nullopt},
        {"an empty subset", R"(<!DOCTYPE plist []><plist><string>GOOD</string></plist>)", std::nullopt},
        {"entities that multiply",
         R"(<!DOCTYPE plist [ <!ENTITY a "aaaaaaaaaa"> <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)"
         R"( <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"> ]><plist><string>&c;&c;&c;&c;</string></plist>)",
         std::nullopt},
        {"an entity that is not declared", doctype + "<plist><string>&bogus;</string></plist>", std::nullopt},
        {"a string hidden in a quoted value of the declaration",
         R"(<?xml version="1.0" encoding="UTF-8" x="?><plist><string>EVIL</string></plist>"?><plist><string>GOOD</string></plist>)",
         std::nullopt},
        {"a string hidden in a quoted text of an instruction",
         R"(<?pi "?><plist><string>EVIL</string></plist>"?><plist><string>GOOD</string></plist>)", std::nullopt},
        {"markup in a quoted system identifier, which the reader refuses",
         R"(<!DOCTYPE plist SYSTEM "x><!--"><plist><array><string>--></string></array></plist>)", std::nullopt},
        {"a second document after the first", "<plist><string>GOOD</string></plist><plist><string>EVIL</string></plist>",
         std::nullopt},
        {"XML's own entities and character references",
         doctype + "<plist><string>&lt;&amp;&gt;&quot;&apos;&#233;&#x1F600;</string></plist>",
         QVariant(QStringLiteral("<&>\"'\u00e9\U0001F600"))},
        {"character references in numbers and data",
         "<plist><array><integer>&#49;2</integer><real>&#50;.5</real><data>&#89;Q==</data></array></plist>",
         QVariant(QVariantList{qint64(12), 2.5, QByteArray("a")})},
        {"data split by a comment", "<plist><data>YQ==<!-- x -->Yg==</data></plist>", QVariant(QByteArray("ab"))},
        {"a processing instruction inside a string", "<plist><string>a<?pi x?>b</string></plist>",
         QVariant(QStringLiteral("ab"))},
        {"line ends as XML reads them", "<plist><string>a\r\nb\rc</string></plist>", QVariant(QStringLiteral("a\nb\nc"))},
        {"the plain DOCTYPE every real list has",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype
             + "\n<plist version=\"1.0\">\n<dict>\n\t<key>created</key>\n\t<date>2020-01-01T00:00:00Z</date>\n"
               "\t<key>expires</key>\n\t<date>2150-01-01T00:00:00Z</date>\n</dict>\n</plist>\n",
         QVariant(map({{"created", y2020}, {"expires", y2150}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EQ on optionals tells a refused document apart from one read with another value.
        EXPECT_EQ(parsePropertyList(c.xml), c.expected);
    }
}

// What the grammar of the format does not allow is refused, however a lenient reader would take
// it; what it allows reads.
TEST(PropertyListTest, XmlOutsideTheGrammarIsRefused)
{
    // Refused: a key outside a dictionary, keys and values out of turn, other than one value in
    // the plist element, nested plist elements, unknown or prefixed elements, and stray text.
    // Allowed: a value with no plist element, ignored attributes, an empty key, the last of
    // repeated keys, and comments, instructions and white space between elements, while white
    // space inside a string is kept.
    const struct {
        const char* name;
        const char* xml;
        std::optional<QVariant> expected;
    } cases[] = {
        {"a key in an array", "<plist><array><key>x</key></array></plist>", std::nullopt},
        {"a key as the value", "<plist><key>x</key></plist>", std::nullopt},
        {"two keys in a row", "<plist><dict><key>a</key><key>b</key></dict></plist>", std::nullopt},
        {"a key without its value", "<plist><dict><key>a</key></dict></plist>", std::nullopt},
        {"a value without its key", "<plist><dict><string>x</string></dict></plist>", std::nullopt},
        {"two values in the plist element", "<plist><string>a</string><string>b</string></plist>", std::nullopt},
        {"a container, then a value", "<plist><array/><string>b</string></plist>", std::nullopt},
        {"no value", "<plist></plist>", std::nullopt},
        {"a plist element inside the plist element", "<plist><plist><string>a</string></plist></plist>", std::nullopt},
        {"a plist element inside a value", "<array><plist><string>a</string></plist></array>", std::nullopt},
        {"an unknown element", "<plist><array><foo/></array></plist>", std::nullopt},
        {"an element inside a string", "<plist><string>a<b/>c</string></plist>", std::nullopt},
        {"an element name with a prefix", R"(<plist><p:string xmlns:p="urn:x">x</p:string></plist>)", std::nullopt},
        {"text between elements", "<plist><array>x<string>a</string></array></plist>", std::nullopt},
        {"text in a boolean", "<plist><true>no</true></plist>", std::nullopt},
        {"text after the document", "<plist><string>a</string></plist>x", std::nullopt},
        {"a value without the plist element", "<dict><key>a</key><string>b</string></dict>", QVariant(map({{"a", "b"}}))},
        {"attributes, which are ignored",
         R"(<plist version="1.0"><dict a="1"><key b="2">k</key><string c="3">v</string></dict></plist>)",
         QVariant(map({{"k", "v"}}))},
        {"empty keys", "<plist><dict><key/><string>x</string></dict></plist>", QVariant(map({{"", "x"}}))},
        {"a repeated key keeps the last value", "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>",
         QVariant(map({{"a", false}}))},
        {"comments, instructions and white space between elements",
         "<!--a--><plist><!--b--><dict> <?pi?> <key>k<!--c--></key>\n<string> v </string></dict></plist><!--d-->",
         QVariant(map({{"k", " v "}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is one whole document.
        EXPECT_EQ(parsePropertyList(QByteArray(c.xml)), c.expected);
    }
}

// The texts of numbers and data as the system's reader reads them: signs, hexadecimal integers,
// values up to 64 bits, the special reals, and base64 with white space, padding and stray
// characters anywhere; other forms are refused (see PropertyListValuesTest for the whole table).
TEST(PropertyListTest, XmlLeafTexts)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // A local name for nullopt that keeps the table short.
    const std::optional<QVariant> refused;
    // White space may come before a number but not after it, and leading zeros are decimal. A
    // comment inside the text is dropped, joining "1" and "2" into 12. Base64 drops an unfinished
    // group, so "AAEC/3o" keeps three bytes and "YQ=" none.
    const struct {
        const char* element;
        std::optional<QVariant> expected;
    } cases[] = {
        {"<integer>42</integer>", qint64(42)},
        {"<integer> \n-7</integer>", qint64(-7)},
        {"<integer> \n-7\t</integer>", refused},
        {"<integer>+5</integer>", qint64(5)},
        {"<integer>0x1F</integer>", qint64(31)},
        {"<integer>-0x10</integer>", qint64(-16)},
        {"<integer>010</integer>", qint64(10)},
        {"<integer>42abc</integer>", refused},
        {"<integer>abc</integer>", refused},
        {"<integer></integer>", refused},
        {"<integer/>", refused},
        {"<integer>9223372036854775807</integer>", std::numeric_limits<qint64>::max()},
        {"<integer>9223372036854775808</integer>", quint64(9223372036854775808ULL)},
        {"<integer>18446744073709551615</integer>", std::numeric_limits<quint64>::max()},
        {"<integer>99999999999999999999999</integer>", refused},
        {"<integer>-9223372036854775808</integer>", std::numeric_limits<qint64>::min()},
        {"<integer>-9223372036854775809</integer>", refused},
        {"<integer>+-5</integer>", refused},
        {"<integer>1<!-- c -->2</integer>", qint64(12)},
        {"<integer><![CDATA[7]]></integer>", qint64(7)},
        {"<real>0.25</real>", 0.25},
        {"<real> -1.5</real>", -1.5},
        {"<real> -1.5 </real>", refused},
        {"<real>1e400</real>", inf},
        {"<real>-inf</real>", -inf},
        {"<real>0x1p3</real>", refused},
        {"<real>2.5abc</real>", refused},
        {"<real>.5</real>", 0.5},
        {"<real>abc</real>", refused},
        {"<real/>", refused},
        {"<data>AAEC/3o=</data>", QByteArray("\x00\x01\x02\xFFz", 5)},
        {"<data>\n\tAAEC\n\t/3o=\n</data>", QByteArray("\x00\x01\x02\xFFz", 5)},
        {"<data>AAEC/3o</data>", QByteArray("\x00\x01\x02", 3)},
        {"<data>YQ=</data>", QByteArray()},
        {"<data>ab=c</data>", QByteArray("i\xB0\x1C")},
        {"<data>!!YW*Jj</data>", QByteArray("abc")},
        {"<data>YWJjZA==YWJj</data>", QByteArray("abcdabc")},
        {"<data>   </data>", QByteArray()},
        {"<data/>", QByteArray()},
        {"<string>  spaced\n\t</string>", QStringLiteral("  spaced\n\t")},
        {"<string></string>", QString()},
        {"<string/>", QString()},
        {"<true/>", true},
        {"<false> </false>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        // Each element is the whole value of a plist.
        const std::optional<QVariant> parsed = parsePropertyList(QByteArray("<plist>") + c.element + "</plist>");
        EXPECT_EQ(parsed, c.expected);
        if (parsed && c.expected) {
            // QVariant equality compares numbers across types, so the type is checked separately:
            // qint64(5) must not come back as quint64(5).
            EXPECT_EQ(parsed->typeId(), c.expected->typeId());
        }
    }
    // NaN never compares equal, so it is checked with isnan instead of in the table.
    const std::optional<QVariant> nan = parsePropertyList("<plist><real>nan</real></plist>");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan->toDouble()));
}

// The same values written by hand as XML, the way real lists are laid out, and as the binary form
// read alike.
TEST(PropertyListTest, HandWrittenXmlAndTheBinaryFormReadAlike)
{
    // Laid out as real lists are, with tab indentation and base64 split across lines.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n"
                           "<dict>\n"
                           "\t<key>Blob</key>\n"
                           "\t<data>\n"
                           "\tAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKiss\n"
                           "\tLS4v\n"
                           "\t</data>\n"
                           "\t<key>Empty data</key>\n"
                           "\t<data>\n"
                           "\t</data>\n"
                           "\t<key>Empty string</key>\n"
                           "\t<string></string>\n"
                           "\t<key>Spaced</key>\n"
                           "\t<string> two  spaces\tand a tab </string>\n"
                           "\t<key>Escaped</key>\n"
                           "\t<string>&lt;a&gt; &amp; \xC3\xA9</string>\n"
                           "\t<key>Numbers</key>\n"
                           "\t<array>\n"
                           "\t\t<integer>0</integer>\n"
                           "\t\t<integer>-9223372036854775808</integer>\n"
                           "\t\t<integer>18446744073709551615</integer>\n"
                           "\t\t<real>1e+300</real>\n"
                           "\t\t<real>-0.125</real>\n"
                           "\t</array>\n"
                           "\t<key>Flags</key>\n"
                           "\t<array>\n"
                           "\t\t<true/>\n"
                           "\t\t<false/>\n"
                           "\t</array>\n"
                           "\t<key>When</key>\n"
                           "\t<date>2030-06-30T12:00:00Z</date>\n"
                           "\t<key>Nested</key>\n"
                           "\t<dict>\n"
                           "\t\t<key>Inner</key>\n"
                           "\t\t<array/>\n"
                           "\t\t<key>Also</key>\n"
                           "\t\t<dict/>\n"
                           "\t</dict>\n"
                           "</dict>\n"
                           "</plist>\n";
    QByteArray blob;
    // The blob is the bytes 0 to 47. 48 bytes encode to 64 base64 digits: the 60 on the first data
    // line plus "LS4v".
    for (int i = 0; i < 48; ++i)
        blob.append(char(i));
    const QVariantMap expected = map({
        {"Blob", blob},
        {"Empty data", QByteArray()},
        {"Empty string", QString()},
        {"Spaced", QStringLiteral(" two  spaces\tand a tab ")},
        {"Escaped", QStringLiteral("<a> & \u00e9")},
        {"Numbers", QVariantList{qint64(0), std::numeric_limits<qint64>::min(), std::numeric_limits<quint64>::max(),
                                 1e300, -0.125}},
        {"Flags", QVariantList{true, false}},
        {"When", QDateTime(QDate(2030, 6, 30), QTime(12, 0), Qt::UTC)},
        {"Nested", map({{"Inner", QVariantList{}}, {"Also", QVariantMap{}}})},
    });
    const std::optional<QVariant> fromXml = parsePropertyList(xml);
    const std::optional<QVariant> fromBinary = parsePropertyList(test::binaryPlist(expected));
    ASSERT_TRUE(fromXml);
    ASSERT_TRUE(fromBinary);
    EXPECT_EQ(*fromXml, QVariant(expected));
    // Both forms must read to the same value as each other, not only to the expected map.
    EXPECT_EQ(*fromXml, *fromBinary);
    const QVariantList numbers = fromXml->toMap().value("Numbers").toList();
    const QVariantList binaryNumbers = fromBinary->toMap().value("Numbers").toList();
    // Type by type too: the signed minimum must be LongLong and the unsigned maximum ULongLong in
    // both forms.
    ASSERT_EQ(numbers.size(), binaryNumbers.size());
    for (qsizetype i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i].typeId(), binaryNumbers[i].typeId()) << i;
}

// The reader's dates, read without libplist: a fraction of a second, years of any length and sign,
// and what is not a date.
TEST(PropertyListTest, XmlDateTexts)
{
    // xmlPropertyListDates returns every date in the document as seconds from 2001-01-01, or
    // nullopt when it cannot read them.
    const auto dates = [](const char* text) {
        return xmlPropertyListDates(QByteArray("<plist version=\"1.0\"><array><date>") + text
                                    + "</date></array></plist>");
    };
    // Year 1 to 2001 is 730485 days (2000 × 365 plus 485 leap days), hence -63113904000. March 1
    // of year -1 lies 672 more days back: 306 to year 0 plus the 366 of leap year 0, hence
    // -63171964800. Year 12001 lies 10000 × 365.2425 days on, hence 315569520000. A missing "Z" is
    // allowed.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"2001-01-01T00:00:00Z", 0.0},
        {"2001-01-01T00:00:01.25Z", 1.25},
        {"\n 2001-01-02T00:00:00 \t", 86400.0},
        {"2000-12-31T23:59:59Z", -1.0},
        {"-0001-03-01T00:00:00Z", -63171964800.0},
        {"0001-01-01T00:00:00Z", -63113904000.0},
        {"+12001-01-01T00:00:00Z", 315569520000.0},
        {"2001-13-01T00:00:00Z", std::nullopt},
        {"2001-1-01T00:00:00Z", std::nullopt},
        {"01-01-01T00:00:00Z", std::nullopt},
        {"2001-01-01T00:00:00.Z", std::nullopt},
        {"2001-01-01T00:00:00ZZ", std::nullopt},
        {"2001-01-01 00:00:00", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::vector<double>> found = dates(c.text);
        if (!c.seconds) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        // Exactly one date is found, with the expected seconds.
        EXPECT_EQ(*found, std::vector<double>{*c.seconds});
    }
    // White space before the declaration, as the lists read.
    EXPECT_EQ(xmlPropertyListDates("\r\n <?xml version=\"1.0\"?><plist><date>2001-01-01T00:00:01Z</date></plist>"),
              std::vector<double>{1.0});
    // Malformed XML has no dates to give.
    EXPECT_FALSE(xmlPropertyListDates("<plist><date>2001-01-01T00:00:00Z</date>"));
    // An element inside a date makes it no date, so the whole document gives nothing.
    EXPECT_FALSE(xmlPropertyListDates("<plist><date><x/>2001-01-01T00:00:00Z</date></plist>"));
}

TEST(PropertyListTest, HandWrittenXmlOfAnInfoPlistParses)
{
    const QVariantMap info = map({
        {"CFBundleIdentifier", QStringLiteral("com.example.Foo")},
        {"LSUIElement", true},
        {"CFBundleURLTypes", QVariantList{map({{"CFBundleURLSchemes", QStringList{"foo", "bar"}}})}},
    });
    const std::optional<QVariant> parsed = parsePropertyList(test::xmlPropertyList(info));
    ASSERT_TRUE(parsed);
    // asDictionary answers only when the top value is a dictionary.
    const std::optional<QVariantMap> dictionary = asDictionary(*parsed);
    ASSERT_TRUE(dictionary);
    EXPECT_EQ(plistString(*dictionary, "CFBundleIdentifier"), QStringLiteral("com.example.Foo"));
    EXPECT_EQ(plistBool(*dictionary, "LSUIElement"), true);
    const QVariantMap urlType = plistArray(*dictionary, "CFBundleURLTypes")->value(0).toMap();
    // A QStringList stored through the writer reads back as a list of strings.
    EXPECT_EQ(plistStringList(urlType, "CFBundleURLSchemes"), (QStringList{"foo", "bar"}));
}

TEST(PropertyListTest, XmlEncodingsAndMarkup)
{
    // One document with a comment, a character reference, an entity and CDATA, read in each
    // encoding below.
    const QByteArray body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict><!-- a comment -->\n"
        "<key>Name</key><string>Caf&#233; &amp; <![CDATA[<raw>]]></string>\n"
        "</dict></plist>\n";
    const QVariant expected = map({{"Name", QStringLiteral("Caf\u00e9 & <raw>")}});
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"utf-8", body},
        {"utf-8 with byte-order mark", "\xEF\xBB\xBF" + body},
        {"utf-16 little endian", utf16WithBom(QString::fromUtf8(body), false)},
        {"utf-16 big endian", utf16WithBom(QString::fromUtf8(body), true)},
        {"leading white space", "\n  " + body},
    };
    // The UTF-16 copies still declare UTF-8; the byte-order mark decides, as XmlEncodings also
    // shows.
    for (const auto& c : cases) {
        const std::optional<QVariant> parsed = parsePropertyList(c.data);
        EXPECT_EQ(parsed, std::optional<QVariant>(expected)) << c.name;
    }
}

TEST(PropertyListTest, MalformedXmlAndBinaryAreAbsent)
{
    const QByteArray goodBinary = test::binaryPlist(map({{"A", QStringLiteral("b")}}));
    QByteArray badOffset = goodBinary;
    // The last byte of the file is the low byte of the offset table's 8-byte position in the
    // trailer.
    badOffset[badOffset.size() - 1] = char(0x7F); // offset table beyond the file

    // The binary cases cut the trailer short; send a reference, the top index or a string length
    // past what exists; use a key that is no string; put U+0000 in a string or key; or close a
    // cycle. The XML cases break well-formedness or dictionary order, or leave UTF-16 with an odd
    // byte.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"binary header alone", "bplist00"},
        {"binary cut short", goodBinary.left(goodBinary.size() - 5)},
        {"binary offset table outside the file", badOffset},
        {"binary unknown marker", assembleBinaryPlist({QByteArray(1, char(0x70))}, 0)},
        {"binary reference out of range", assembleBinaryPlist({binaryArray({5})}, 0)},
        {"binary top object out of range", assembleBinaryPlist({binaryArray({})}, 3)},
        {"binary string longer than the file", assembleBinaryPlist({QByteArray("\x5F\x10\x7F" "abc")}, 0)},
        {"binary dictionary key that is no string",
         assembleBinaryPlist({QByteArray("\xD1\x01\x01"), QByteArray("\x10\x05")}, 0)},
        // libplist 2.2 aborts the process when it hands out a string holding U+0000.
        {"binary utf-16 string holding U+0000", assembleBinaryPlist({QByteArray("\x62\0a\0\0", 5)}, 0)},
        {"binary key holding U+0000",
         assembleBinaryPlist({QByteArray("\xD1\x01\x02"), QByteArray("\x61\0\0", 3), QByteArray("\x51x")}, 0)},
        {"xml string holding a NUL byte", QByteArray("<plist><string>a") + '\0' + "b</string></plist>"},
        {"binary array that contains itself", assembleBinaryPlist({binaryArray({0})}, 0)},
        {"binary cycle through two arrays", assembleBinaryPlist({binaryArray({1}), binaryArray({0})}, 0)},
        {"xml unclosed", "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b</string></plist>"},
        {"xml mismatched tags", "<plist><array><string>x</array></string></plist>"},
        {"xml unknown entity", "<plist><string>&bogus;</string></plist>"},
        {"xml unterminated comment", "<plist><!-- <string>x</string></plist>"},
        {"xml value without key", "<plist><dict><string>x</string></dict></plist>"},
        {"xml odd utf-16", QByteArray("\xFF\xFE<\0p", 5)},
    };
    for (const auto& c : cases) {
        const std::optional<QVariant> parsed = parsePropertyList(c.data);
        EXPECT_FALSE(parsed) << c.name;
    }
}

TEST(PropertyListTest, BinaryReferencesThatMultiplyAreRefused)
{
    // Forty arrays that each refer twice to the next one: a few hundred bytes that would expand
    // to 2^40 nodes if every reference were copied.
    std::vector<QByteArray> objects;
    for (int i = 0; i < 40; ++i)
        objects.push_back(binaryArray({quint64(i + 1), quint64(i + 1)}));
    // The leaf that both references of the last array point to.
    objects.push_back(QByteArray("\x51x"));
    // The whole list is refused, not read in part.
    EXPECT_FALSE(parsePropertyList(assembleBinaryPlist(objects, 0)));

    // Sharing itself is fine: the same string referred to from a few places.
    const std::optional<QVariant> shared =
        parsePropertyList(assembleBinaryPlist({binaryArray({1, 1, 1}), QByteArray("\x51x")}, 0));
    // Three references to one string read as three copies.
    EXPECT_EQ(shared, std::optional<QVariant>(QVariantList{"x", "x", "x"}));
}

TEST(PropertyListTest, NestingIsCappedInEveryForm)
{
    for (const Form form : {Form::text, Form::xml, Form::binary}) {
        SCOPED_TRACE(formName(form));
        // Exactly at the cap, every form still reads.
        const std::optional<QVariant> atLimit = parsePropertyList(nestedArrays(form, maxPropertyListDepth));
        ASSERT_TRUE(atLimit);
        int depth = 0;
        // Counts levels by descending into the first element. The innermost array is empty, so
        // value(0) gives an invalid QVariant and the loop ends. "(())" counts 2.
        for (QVariant level = *atLimit; level.typeId() == QMetaType::QVariantList; ++depth)
            level = level.toList().value(0);
        EXPECT_EQ(depth, maxPropertyListDepth);

        // One level more is refused.
        EXPECT_FALSE(parsePropertyList(nestedArrays(form, maxPropertyListDepth + 1)));
        // Far past the limit: without the cap this exhausts the stack.
        EXPECT_FALSE(parsePropertyList(nestedArrays(form, 200000)));
    }
}

// A sanitizer's frames are several times those of a release build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned frameGrowth = 4;
#else
// Release builds use the stack size as given.
constexpr unsigned frameGrowth = 1;
#endif

// Runs `work` on a thread with a 512 KiB stack, less than any thread of this program has (four
// times that in a sanitizer build).
void onSmallStack(const std::function<void()>& work)
{
    const std::unique_ptr<QThread> thread(QThread::create(work));
    // Must be set before start() to take effect.
    thread->setStackSize(512 * 1024 * frameGrowth);
    thread->start();
    // wait() keeps the captured references valid for as long as work runs.
    thread->wait();
}

// Documents nesting far past the cap are refused on a small stack without a crash, whatever
// hides the nesting from a reader that only counts tags; documents at the cap read there too.
TEST(PropertyListTest, DeepNestingIsRefusedOnASmallStack)
{
    // Far past the cap, in every form.
    constexpr int deep = 100000;
    const auto repeated = [](const char* text, int count) { return QByteArray(text).repeated(count); };
    // The quote cases put quotes inside an end tag, a DOCTYPE subset or a declaration, where a
    // reader that honours quotes and one that does not would disagree on where markup ends. Each
    // still nests 100000 levels. The others mix dictionaries and arrays, never close them, close
    // them with the wrong tags, or put the plist element innermost.
    const struct {
        const char* name;
        QByteArray data;
    } refused[] = {
        {"an end tag and a comment that a quote hides",
         "<plist><array><array></array \"><!--\">" + repeated("<array>", deep) + "<array a=\"-->\">"
             + repeated("</array>", deep + 2) + "</plist>"},
        {"arrays", nestedArrays(Form::xml, deep)},
        {"arrays never closed", "<plist>" + repeated("<array>", deep)},
        {"arrays closed wrongly", "<plist>" + repeated("<array>", deep) + repeated("</dict>", deep) + "</plist>"},
        {"dictionaries", "<plist>" + repeated("<dict><key>k</key>", deep) + "<true/>" + repeated("</dict>", deep) + "</plist>"},
        {"dictionaries and arrays in turn",
         "<plist>" + repeated("<dict><key>k</key><array>", deep / 2) + repeated("</array></dict>", deep / 2) + "</plist>"},
        {"behind a DOCTYPE whose subset a quote hides",
         R"(<!DOCTYPE plist [ <!ENTITY x "]>"> ]><plist>)" + repeated("<array>", deep) + repeated("</array>", deep)
             + "</plist>"},
        {"behind a declaration with a quoted end", R"(<?xml version="1.0" x="?>"?><plist>)" + repeated("<array>", deep)
                                                       + repeated("</array>", deep) + "</plist>"},
        {"with the plist element inside", repeated("<array>", deep) + "<plist/>" + repeated("</array>", deep)},
        {"binary", nestedArrays(Form::binary, deep)},
        {"text", nestedArrays(Form::text, deep)},
    };
    // Results are collected on the small-stack thread and checked here after it has ended.
    std::vector<bool> results;
    std::optional<QVariant> xmlAtCap;
    std::optional<QVariant> binaryAtCap;
    onSmallStack([&] {
        for (const auto& c : refused)
            results.push_back(parsePropertyList(c.data).has_value());
        // Documents at the cap must also fit in 512 KiB, so each level of nesting must use little
        // stack.
        xmlAtCap = parsePropertyList(nestedArrays(Form::xml, maxPropertyListDepth));
        binaryAtCap = parsePropertyList(nestedArrays(Form::binary, maxPropertyListDepth));
    });
    // Every refused case ran.
    ASSERT_EQ(results.size(), std::size(refused));
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_FALSE(results[i]) << refused[i].name;
    EXPECT_TRUE(xmlAtCap);
    EXPECT_TRUE(binaryAtCap);
}

// Markup inside quotes (a DOCTYPE's identifier, an attribute value, a processing instruction)
// hides no nesting from the cap, however the quotes are read.
TEST(PropertyListTest, QuotedMarkupHidesNoNestingFromTheCap)
{
    // Each opening puts markup inside the quotes of a DOCTYPE identifier, an instruction or an
    // attribute. A reader that honours the quotes and one that ignores them would disagree on
    // whether a comment starts.
    const char* openings[] = {
        R"(<!DOCTYPE plist SYSTEM "x><!--"><plist version="1.0">)",
        R"(<!DOCTYPE plist SYSTEM 'x><!--'><plist version="1.0">)",
        R"(<?pi "?><!--"?><plist version="1.0">)",
        R"(<plist version="1.0" a="><!--">)",
        R"(<plist version="1.0" a='"'>)",
    };
    for (const char* opening : openings) {
        SCOPED_TRACE(opening);
        QByteArray xml = opening;
        for (int i = 0; i < 200000; ++i)
            xml += "<array>";
        // The innermost strings hold "-->" and quote characters that could end a hidden comment or
        // quote.
        xml += R"(<string>--></string><string>"'</string>)";
        for (int i = 0; i < 200000; ++i)
            xml += "</array>";
        xml += "</plist>";
        // Refused for its 200000 levels, whichever way the quotes are read.
        EXPECT_FALSE(parsePropertyList(xml));
    }
    // Quotes in ordinary documents change nothing.
    const std::optional<QVariant> quoted = parsePropertyList(QByteArray(
        R"(<?xml version="1.0" encoding='UTF-8'?><!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" )"
        R"("http://www.apple.com/DTDs/PropertyList-1.0.dtd"><plist version="1.0"><array><string>it's "x"</string>)"
        R"(<array><string>'</string></array></array></plist>)"));
    ASSERT_TRUE(quoted);
    // The outer array holds a string and an inner array.
    EXPECT_EQ(quoted->toList().size(), 2);
}

TEST(PropertyListTest, DispatchFallsBackToTheTextForm)
{
    // Text that starts like another form still falls back to the text form: " <0fbd 7777>" opens
    // with "<" as XML would, and "bplist" is shorter than the 8-byte header "bplist00".
    const struct {
        const char* name;
        QByteArray data;
        QVariant expected;
    } cases[] = {
        {"text dictionary", "{ a = b; }", map({{"a", "b"}})},
        {"text data block, which starts like a tag", " <0fbd 7777>", QByteArray("\x0f\xbd\x77\x77")},
        {"strings table", "\"a\" = \"b\";", map({{"a", "b"}})},
        {"word that only starts like a binary header", "bplist", QStringLiteral("bplist")},
    };
    for (const auto& c : cases) {
        const std::optional<QVariant> parsed = parsePropertyList(c.data);
        EXPECT_EQ(parsed, std::optional<QVariant>(c.expected)) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Values as the system's own readers read them
//
// Each row is what the system's property-list reader makes of the text: the value it reads, or
// refused (absent) where it reports an error.

const std::optional<QVariant> refused;

// `element` as the whole value of an XML list.
QByteArray xmlOf(const QByteArray& element)
{
    // Wraps the element in the declaration and plist element of a real XML list.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + element + "</plist>\n";
}

TEST(PropertyListValuesTest, XmlIntegers)
{
    constexpr qint64 smallest = std::numeric_limits<qint64>::min();
    constexpr quint64 largest = std::numeric_limits<quint64>::max();
    // Accepted integers run from the signed 64-bit minimum to the unsigned maximum, decimal or
    // hexadecimal, after optional white space (U+3000 included) and an optional sign that white
    // space may follow. Values above the signed maximum come back as quint64. Trailing characters,
    // a second sign, binary prefixes, U+00A0 and non-ASCII digits are refused.
    const struct {
        const char* text;
        std::optional<QVariant> expected;
    } cases[] = {
        {"42", qint64(42)},
        {"010", qint64(10)}, // leading zeros are no octal prefix
        {"08", qint64(8)},
        {"0009", qint64(9)},
        {"0", qint64(0)},
        {"000", qint64(0)},
        {"-0", qint64(0)},
        {"+5", qint64(5)},
        {"-5", qint64(-5)},
        {"- 5", qint64(-5)}, // white space may follow the sign
        {" \n\t42", qint64(42)},
        {"\u3000" "7", qint64(7)},
        {"0x1F", qint64(31)},
        {"0X1f", qint64(31)},
        {"-0x10", qint64(-16)},
        {"0x0", qint64(0)},
        {"0x00ff", qint64(255)},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"9223372036854775808", quint64(9223372036854775808ULL)}, // kept unsigned up to 2^64 - 1
        {"18446744073709551615", largest},
        {"0xFFFFFFFFFFFFFFFF", largest},
        {"-9223372036854775808", smallest},
        {"-0x8000000000000000", smallest},
        // Overflow and underflow.
        {"18446744073709551616", refused},
        {"0x10000000000000000", refused},
        {"99999999999999999999999", refused},
        {"-9223372036854775809", refused},
        {"-99999999999999999999", refused},
        {"-0x8000000000000001", refused},
        // Other characters, and no digits at all.
        {"12abc", refused},
        {"1e3", refused},
        {"1.0", refused},
        {"--5", refused},
        {"+-5", refused},
        {"0b101", refused},
        {"00x5", refused},
        {"0x", refused},
        {"+", refused},
        {"1 2", refused},
        {"42 ", refused}, // no white space after the digits
        {"\u00A0" "5", refused},
        {"\u0663", refused}, // ARABIC-INDIC DIGIT THREE
        {"", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QVariant> parsed = parsePropertyList(xmlOf(QByteArray("<integer>") + c.text + "</integer>"));
        EXPECT_EQ(parsed, c.expected);
        if (parsed && c.expected) {
            EXPECT_EQ(parsed->typeId(), c.expected->typeId());
        }
    }
    // An empty integer element is refused, unlike an empty data element.
    EXPECT_FALSE(parsePropertyList(xmlOf("<integer/>")));
}

TEST(PropertyListValuesTest, XmlReals)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        // A sign must touch the digits, white space is allowed only before digits, and the
        // infinity spellings read in any case. "1e400" overflows to infinity, while hexadecimal
        // floats, a comma, trailing white space and " inf" are refused.
        std::optional<QVariant> expected;
    } cases[] = {
        {"0.25", 0.25},
        {"-1.5", -1.5},
        {"+2", 2.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"1e+300", 1e300},
        {"1e400", inf},
        {" \n2.5", 2.5},
        {"inf", inf},
        {"-INF", -inf},
        {"+Infinity", inf},
        {"infinity", inf},
        {"-infinity", -inf},
        {"1,5", refused},
        {"1.5abc", refused},
        {"1e", refused},
        {"1e+", refused},
        {"", refused},
        {"2.5 ", refused},
        {"0x1p3", refused},
        {"abc", refused},
        {"--1", refused},
        {"- 1", refused},
        {" inf", refused},
        {"infinite", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsePropertyList(xmlOf(QByteArray("<real>") + c.text + "</real>")), c.expected);
    }
    // Every spelling of NaN reads; it is checked with isnan because NaN equals nothing.
    for (const char* nan : {"nan", "NaN", "NAN"}) {
        SCOPED_TRACE(nan);
        const std::optional<QVariant> parsed = parsePropertyList(xmlOf(QByteArray("<real>") + nan + "</real>"));
        ASSERT_TRUE(parsed);
        EXPECT_TRUE(std::isnan(parsed->toDouble()));
    }
    // An empty real element is refused.
    EXPECT_FALSE(parsePropertyList(xmlOf("<real/>")));
}

// Base64 as the system's reader decodes it: "=" is a zero digit, and each group of four gives one
// byte less for each "=" in the run that ends it, so padding in the middle ends nothing.
TEST(PropertyListValuesTest, XmlData)
{
    const struct {
        const char* text;
        std::optional<QVariant> expected;
    } cases[] = {
        {"YWJj", QByteArray("abc")},
        {"YQ==", QByteArray("a")},
        {"YWI=", QByteArray("ab")},
        {"YQ==YWJj", QByteArray("aabc")},
        {"YQ=\n=", QByteArray("a")},           // white space does not end the run of "="
        {"YQ=!=", QByteArray("a\0", 2)},       // any other character does
        {"ab=c", QByteArray("i\xB0\x1C")},     // "=" inside a group is a zero digit
        {"====", QByteArray("\0", 1)},
        {"YWJjZA", QByteArray("abc")},         // digits short of a group are dropped
        {"YWJ", QByteArray()},
        {" Y W\tJ\rj\n", QByteArray("abc")},
        {"*Y!W-J_j", QByteArray("abc")},       // ASCII that is no base64 digit is skipped
        {"", QByteArray()},
        {"YWJj\u00e9", refused},               // anything outside ASCII refuses the list
        {"YWJj\u3000", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parsePropertyList(xmlOf(QByteArray("<data>") + c.text + "</data>")), c.expected);
    }
}

// The encoding a byte-order mark or the declaration names, decoded strictly.
TEST(PropertyListValuesTest, XmlEncodings)
{
    // Builds a declaration with the given attributes after the version. An empty argument names no
    // encoding, so the text is read as UTF-8.
    const auto declared = [](const QByteArray& declaration, const QByteArray& string) {
        return "<?xml version=\"1.0\" " + declaration + "?>\n<plist version=\"1.0\"><string>" + string + "</string></plist>\n";
    };
    const QString cafe = QStringLiteral("caf\u00e9");
    // Latin-1 is accepted under several names, and windows-1252 and macintosh decode high bytes by
    // their own tables. A byte with no character, or any high byte under US-ASCII, refuses the
    // list. Names this reader does not take refuse even ASCII text.
    const struct {
        const char* name;
        QByteArray data;
        std::optional<QVariant> expected;
    } cases[] = {
        {"ISO-8859-1", declared("encoding=\"ISO-8859-1\"", "caf\xE9"), cafe},
        {"iso-8859-1 in single quotes", declared("encoding='iso-8859-1'", "caf\xE9"), cafe},
        {"latin1", declared("encoding=\"latin1\"", "caf\xE9"), cafe},
        {"ISO_8859-1", declared("encoding=\"ISO_8859-1\"", "caf\xE9"), cafe},
        {"windows-1252", declared("encoding=\"windows-1252\"", "\x80 \x93x\x94 caf\xE9"),
         QStringLiteral("\u20ac \u201cx\u201d caf\u00e9")},
        {"windows-1252 byte without a character", declared("encoding=\"windows-1252\"", "a\x81"), refused},
        {"US-ASCII", declared("encoding=\"US-ASCII\"", "cafe"), QStringLiteral("cafe")},
        {"US-ASCII with a high byte", declared("encoding=\"US-ASCII\"", "caf\xE9"), refused},
        {"macintosh", declared("encoding=\"macintosh\"", "caf\x8E \xF0"), QStringLiteral("caf\u00e9 \uf8ff")},
        {"UTF-8", declared("encoding=\"UTF-8\"", "caf\xC3\xA9"), cafe},
        {"utf-8 in lower case", declared("encoding=\"utf-8\"", "caf\xC3\xA9"), cafe},
        {"UTF-8 with Latin-1 bytes", declared("encoding=\"UTF-8\"", "caf\xE9"), refused},
        {"no encoding named, Latin-1 bytes", declared("", "caf\xE9"), refused},
        {"no declaration, Latin-1 bytes", "<plist><string>caf\xE9</string></plist>", refused},
        {"an encoding this reader does not take", declared("encoding=\"Shift_JIS\"", "cafe"), refused},
        {"ISO-8859-2", declared("encoding=\"ISO-8859-2\"", "cafe"), refused},
        {"UTF-16 named by bytes that are none", declared("encoding=\"UTF-16\"", "cafe"), refused},
        // The declaration counts only at the very start, named as `encoding="..."`.
        {"white space before the declaration", "\n" + declared("encoding=\"ISO-8859-1\"", "caf\xE9"), refused},
        {"white space around \"=\"", declared("encoding = \"ISO-8859-1\"", "caf\xE9"), refused},
        // A byte-order mark decides over the declaration.
        {"UTF-8 mark over a Latin-1 declaration", "\xEF\xBB\xBF" + declared("encoding=\"ISO-8859-1\"", "caf\xC3\xA9"), cafe},
        {"UTF-16 mark over a Latin-1 declaration",
         utf16WithBom(QString::fromUtf8(declared("encoding=\"ISO-8859-1\"", "caf\xC3\xA9")), false), cafe},
        // Invalid UTF-8.
        {"overlong form", declared("encoding=\"UTF-8\"", "a\xC0\xAF"), refused},
        {"overlong three-byte form", declared("", "a\xE0\x80\xAF"), refused},
        {"encoded surrogate", declared("", "a\xED\xA0\x80"), refused},
        {"truncated sequence", declared("", "a\xE2\x82"), refused},
        {"lone continuation byte", declared("", "a\x80"), refused},
        {"beyond U+10FFFF", declared("", "a\xF4\x90\x80\x80"), refused},
        {"bad byte inside a key", "<plist><dict><key>k\xFF</key><string>v</string></dict></plist>", refused},
        {"bad byte inside a comment", "<plist><!-- \xFF --><string>v</string></plist>", refused},
        // Invalid UTF-16.
        {"UTF-16 lone high surrogate", utf16WithBom(QStringLiteral("<plist><string>a") + QChar(0xD800) + QStringLiteral("</string></plist>"), false),
         refused},
        {"UTF-16 lone low surrogate", utf16WithBom(QStringLiteral("<plist><string>a") + QChar(0xDC00) + QStringLiteral("</string></plist>"), true),
         refused},
        {"UTF-16 pair", utf16WithBom(QStringLiteral("<plist><string>\U0001F600</string></plist>"), true),
         QStringLiteral("\U0001F600")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePropertyList(c.data), c.expected);
    }
}

// A LaunchDaemons list as shipped, whose DOCTYPE continues on the next line after a backslash. The
// system skips a DOCTYPE up to its first ">", and loads it.
constexpr char launchDaemonWithContinuedDoctype[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \\\n"
    " \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Label</key>\n"
    "\t<string>com.example.updater.daemon</string>\n"
    "\t<key>ProgramArguments</key>\n"
    "\t<array>\n"
    "\t\t<string>/Applications/Example.app/Contents/Library/LaunchServices/com.example.updater.daemon</string>\n"
    "\t\t<string>--run-at-load</string>\n"
    "\t</array>\n"
    "\t<key>RunAtLoad</key>\n"
    "\t<true/>\n"
    "\t<key>KeepAlive</key>\n"
    "\t<dict>\n"
    "\t\t<key>SuccessfulExit</key>\n"
    "\t\t<false/>\n"
    "\t</dict>\n"
    "</dict>\n"
    "</plist>\n";

TEST(PropertyListValuesTest, LaunchDaemonWithAContinuedDoctypeReads)
{
    test::MacTree tree;
    test::TreeContext scope(tree);
    // The DOCTYPE's identifier continues after a backslash and a line break.
    tree.makeFileWithContents("/Library/LaunchDaemons/com.example.updater.daemon.plist", launchDaemonWithContinuedDoctype);
    // Read under the logical path, through the tree set up by scope.
    const std::optional<QVariant> parsed = readPropertyList("/Library/LaunchDaemons/com.example.updater.daemon.plist");
    ASSERT_TRUE(parsed);
    const std::optional<QVariantMap> daemon = asDictionary(*parsed);
    ASSERT_TRUE(daemon);
    EXPECT_EQ(plistString(*daemon, "Label"), QStringLiteral("com.example.updater.daemon"));
    EXPECT_EQ(plistStringList(*daemon, "ProgramArguments"),
              (QStringList{"/Applications/Example.app/Contents/Library/LaunchServices/com.example.updater.daemon",
                           "--run-at-load"}));
    EXPECT_EQ(plistBool(*daemon, "RunAtLoad"), true);
    // The nested dictionary comes back whole.
    EXPECT_EQ(plistDictionary(*daemon, "KeepAlive"), map({{"SuccessfulExit", false}}));
}

// A DOCTYPE is skipped up to its first ">", quotes or not; one with an internal subset stays
// refused, and so does one that never ends.
TEST(PropertyListValuesTest, XmlDoctypesAreSkippedToTheirFirstAngleBracket)
{
    // The document that every accepted case expects after its DOCTYPE.
    const QByteArray plist = "<plist version=\"1.0\"><string>GOOD</string></plist>";
    const QVariant good = QStringLiteral("GOOD");
    // In "x>y" the rest of the quoted text, y">, is left as text before the plist, which refuses
    // the list. In the next case a plist hidden in the identifier becomes the document, and what
    // follows is only a comment. Any "[" refuses, quoted or not.
    const struct {
        const char* name;
        QByteArray data;
        std::optional<QVariant> expected;
    } cases[] = {
        {"the plain DOCTYPE",
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">" + plist,
         good},
        {"an identifier continued after a backslash",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \\\n \"x.dtd\">\n" + plist, good},
        {"a bare DOCTYPE", "<!DOCTYPE>" + plist, good},
        {"after a comment and an instruction", "<?xml version=\"1.0\"?><!-- c --><?pi x?>\n<!DOCTYPE plist>" + plist, good},
        {"two of them", "<!DOCTYPE plist><!DOCTYPE plist SYSTEM \"a\">" + plist, good},
        {"a \">\" inside quotes ends it", "<!DOCTYPE plist SYSTEM \"x>y\">" + plist, refused},
        {"a \">\" inside quotes ends it before a document",
         "<!DOCTYPE plist SYSTEM \"x><plist><string>FIRST</string></plist><!--\">-->", QVariant(QStringLiteral("FIRST"))},
        {"an internal subset", "<!DOCTYPE plist [ ]>" + plist, refused},
        {"a \"[\" inside quotes", "<!DOCTYPE plist SYSTEM \"a[b\">" + plist, refused},
        {"an internal subset after a plain one", "<!DOCTYPE plist><!DOCTYPE plist [ <!ENTITY e \"EVIL\"> ]>" + plist, refused},
        {"never ended", "<!DOCTYPE plist PUBLIC \"x\" " + plist.left(6), refused},
        {"an entity without a subset", "<!DOCTYPE plist><plist><string>&e;</string></plist>", refused},
        {"a DOCTYPE inside the document", "<plist><!DOCTYPE plist><string>GOOD</string></plist>", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parsePropertyList(c.data), c.expected);
        // The dates are read from the same text as the values.
        if (c.expected) {
            // The date reader must accept every document the value reader accepts.
            EXPECT_TRUE(xmlPropertyListDates(c.data));
        }
    }
}

// Binary lists: libplist reads them, and the checks refuse what the system's readers would not read
// as libplist reads it.
TEST(PropertyListValuesTest, BinaryValues)
{
    // A 16-byte integer object, high half first, as the only element of an array that is object 0.
    const auto wideInteger = [](quint64 high, quint64 low) {
        QByteArray object(1, char(0x14));
        appendBigEndian(object, high, 8);
        appendBigEndian(object, low, 8);
        return assembleBinaryPlist({binaryArray({1}), object}, 0);
    };
    // The length goes in the marker's low four bits, so these strings must stay shorter than 16
    // bytes.
    const auto asciiString = [](const QByteArray& bytes) {
        return assembleBinaryPlist({binaryArray({1}), char(0x50 | bytes.size()) + bytes}, 0);
    };
    // Each UTF-16 unit is written big-endian in two bytes.
    const auto utf16String = [](std::initializer_list<quint16> units) {
        QByteArray object(1, char(0x60 | int(units.size())));
        for (const quint16 unit : units)
            appendBigEndian(object, unit, 2);
        return assembleBinaryPlist({binaryArray({1}), object}, 0);
    };
    // An 8-byte integer with every bit set reads as signed -1, while the 16-byte form of -1 is
    // refused.
    QByteArray minusOne(1, char(0x13));
    appendBigEndian(minusOne, ~quint64(0), 8);
    // A 16-byte integer reads only when its high half is zero. ASCII strings refuse high bytes,
    // UTF-16 strings refuse unpaired surrogates, and a key with a high byte refuses the
    // dictionary.
    const struct {
        const char* name;
        QByteArray data;
        std::optional<QVariant> expected;
    } cases[] = {
        {"16-byte integer within 64 bits", wideInteger(0, 5), QVariant(QVariantList{qint64(5)})},
        {"16-byte integer of 2^64 - 1", wideInteger(0, ~quint64(0)), QVariant(QVariantList{~quint64(0)})},
        {"16-byte -1", wideInteger(~quint64(0), ~quint64(0)), refused},
        {"16-byte 2^64", wideInteger(1, 0), refused},
        {"8-byte -1", assembleBinaryPlist({binaryArray({1}), minusOne}, 0), QVariant(QVariantList{qint64(-1)})},
        {"ASCII string", asciiString("cafe"), QVariant(QVariantList{QStringLiteral("cafe")})},
        {"ASCII string with a high byte", asciiString("caf\xE9"), refused},
        {"UTF-16 pair", utf16String({0xD83D, 0xDE00}), QVariant(QVariantList{QStringLiteral("\U0001F600")})},
        {"UTF-16 lone high surrogate at the end", utf16String({0x0061, 0xD83D}), refused},
        {"UTF-16 high surrogate before no low one", utf16String({0xD83D, 0x0061}), refused},
        {"UTF-16 lone low surrogate", utf16String({0xDE00, 0x0061}), refused},
        {"dictionary key with a high byte",
         assembleBinaryPlist({QByteArray("\xD1\x01\x02"), QByteArray("\x52k\xFF", 3), QByteArray("\x51v")}, 0), refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QVariant> parsed = parsePropertyList(c.data);
        EXPECT_EQ(parsed, c.expected);
        if (parsed && c.expected) {
            // The types are compared through the first element, since every case wraps its value
            // in an array.
            EXPECT_EQ(parsed->toList().value(0).typeId(), c.expected->toList().value(0).typeId());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Old-style text and .strings files

TEST(PropertyListTest, Utf16InfoPlistStringsWithCommentsAndEscapes)
{
    // CRLF line ends, a block comment, a line comment after a pair, a \U escape, escaped quotes
    // and a literal © make up the source read in each encoding below.
    const QString source = QStringLiteral(
        "/* Localized versions of Info.plist keys */\r\n"
        "\r\n"
        "CFBundleDisplayName = \"Foo\";\r\n"
        "CFBundleName = \"Caf\\U00e9\"; // the accent comes from an escape\r\n"
        "NSHumanReadableCopyright = \"\\\"Quoted\\\" \u00a9 2024\";\r\n");
    const QVariant expected = map({
        {"CFBundleDisplayName", "Foo"},
        {"CFBundleName", QStringLiteral("Caf\u00e9")},
        {"NSHumanReadableCopyright", QStringLiteral("\"Quoted\" \u00a9 2024")},
    });
    // UTF-16 in either byte order carries its mark; UTF-8 reads with or without one.
    const struct {
        const char* name;
        QByteArray data;
    } encodings[] = {
        {"utf-16 little endian", utf16WithBom(source, false)},
        {"utf-16 big endian", utf16WithBom(source, true)},
        {"utf-8 with byte-order mark", "\xEF\xBB\xBF" + source.toUtf8()},
        {"utf-8", source.toUtf8()},
    };
    for (const auto& e : encodings) {
        EXPECT_EQ(parseTextPropertyList(e.data), std::optional<QVariant>(expected)) << e.name;
        // parsePropertyList must reach the same reading through its dispatch.
        EXPECT_EQ(parsePropertyList(e.data), std::optional<QVariant>(expected)) << e.name << " (dispatch)";
    }
}

TEST(PropertyListTest, TextGrammar)
{
    // Text values are strings, so "a = 2" reads "2". A bare key followed by ";" maps to itself,
    // and an empty or comment-only document is an empty dictionary. Octal escapes take up to three
    // digits, so "\101\0610\7" is "A", "1", "0" and U+0007. An unknown escape such as "\q" keeps
    // its character.
    const struct {
        const char* name;
        QByteArray text;
        QVariant expected;
    } cases[] = {
        {"key shorthand", "\"NSCameraUsageDescription\";\nb = c;",
         map({{"NSCameraUsageDescription", "NSCameraUsageDescription"}, {"b", "c"}})},
        {"shorthand inside braces", "{ a; b = c; }", map({{"a", "a"}, {"b", "c"}})},
        {"nested values",
         "{ List = ( one, \"two words\", <0fbd 7777>, { Inner = ( ); } ); Empty = {}; }",
         map({{"List", QVariantList{"one", "two words", QByteArray("\x0f\xbd\x77\x77"),
                                    map({{"Inner", QVariantList{}}})}},
              {"Empty", QVariantMap{}}})},
        {"array with trailing comma", "( a, b, )", QVariantList{"a", "b"}},
        {"empty array", "( /* nothing */ )", QVariantList{}},
        {"whole document a string", " \"just text\" ", QStringLiteral("just text")},
        {"whole document a word", "word", QStringLiteral("word")},
        {"empty document", "", QVariantMap{}},
        {"only comments", "/* a */ // b\n", QVariantMap{}},
        {"repeated key keeps the last value", "a = 1; a = 2;", map({{"a", "2"}})},
        {"unquoted characters", "p = /usr/bin:$X_y.1-2;", map({{"p", "/usr/bin:$X_y.1-2"}})},
        {"double slash inside a word is no comment", "url = http://x.org/a;", map({{"url", "http://x.org/a"}})},
        {"comments wherever white space goes", "/*1*/ a /*2*/ = //3\n b /*4*/;//5", map({{"a", "b"}})},
        {"single quotes", "a = 'say \"hi\"';", map({{"a", "say \"hi\""}})},
        {"control escapes", R"(a = "\a\b\f\n\r\t\v";)", map({{"a", "\a\b\f\n\r\t\v"}})},
        {"quote and backslash escapes", R"(a = "\"\'\\\q";)", map({{"a", "\"'\\q"}})},
        {"octal escapes", R"(a = "\101\0610\7";)", map({{"a", QStringLiteral("A10\u0007")}})},
        {"surrogate pair escapes", R"(a = "\UD83D\UDE00";)", map({{"a", QStringLiteral("\U0001F600")}})},
        {"raw line breaks inside quotes", "a = \"x\ny\";", map({{"a", "x\ny"}})},
        {"data with white space", "<0F BD\n77 77>", QByteArray("\x0f\xbd\x77\x77")},
        {"empty data", "<>", QByteArray()},
    };
    for (const auto& c : cases) {
        const std::optional<QVariant> parsed = parseTextPropertyList(c.text);
        EXPECT_EQ(parsed, std::optional<QVariant>(c.expected)) << c.name;
    }
}

TEST(PropertyListTest, MalformedTextIsAbsent)
{
    // Unclosed strings, containers and data, missing separators or values, a container as key,
    // trailing text, hex data of odd length or with a bad digit, and undecodable bytes are all
    // refused.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"unterminated string", "a = \"abc;"},
        {"backslash at the end", "a = \"abc\\"},
        {"unterminated dictionary", "{ a = b;"},
        {"unterminated array", "( a, b"},
        {"unterminated data", "<0fbd"},
        {"missing semicolon between pairs", "a = b c = d;"},
        {"missing value", "a = ;"},
        {"key without value at the end", "a = b; c"},
        {"dictionary as key", "{ { a = b; } = c; }"},
        {"trailing garbage", "{ a = b; } x"},
        {"array without commas", "( a b )"},
        {"array starting with a comma", "( , a )"},
        {"odd number of hex digits", "<0fb>"},
        {"hex digit out of range", "<0g>"},
        {"character that starts no value", "a = @;"},
        {"comment glued to a word, whose \"/\" belongs to the word", "a/*x*/ = b;"},
        {"utf-16 with a byte left over", QByteArray("\xFF\xFE" "a\0=\0b\0;", 9)},
        {"invalid utf-8", "a = \"\xFF\";"},
    };
    for (const auto& c : cases) {
        const std::optional<QVariant> parsed = parseTextPropertyList(c.text);
        EXPECT_FALSE(parsed) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Typed getters

TEST(PropertyListTest, TypedGettersAnswerOnlyForTheirType)
{
    // One value of each kind, plus a plain int and a quint64 beyond the signed range.
    const QVariantMap values = map({
        {"string", QStringLiteral("5")},
        {"bool", true},
        {"integer", qint64(5)},
        {"int", 7},
        {"huge", std::numeric_limits<quint64>::max()},
        {"real", 1.5},
        {"dictionary", map({{"k", "v"}})},
        {"array", QVariantList{"a", 1, "b"}},
        {"stringList", QStringList{"x", "y"}},
        {"data", QByteArray("5")},
    });

    EXPECT_EQ(plistString(values, "string"), QStringLiteral("5"));
    EXPECT_EQ(plistBool(values, "bool"), true);
    // plistInteger accepts both the 64-bit type and a plain int.
    EXPECT_EQ(plistInteger(values, "integer"), 5);
    EXPECT_EQ(plistInteger(values, "int"), 7);
    EXPECT_EQ(plistDictionary(values, "dictionary"), map({{"k", "v"}}));
    EXPECT_EQ(plistArray(values, "array"), (QVariantList{"a", 1, "b"}));
    // A QStringList comes back as a QVariantList of its strings.
    EXPECT_EQ(plistArray(values, "stringList"), (QVariantList{"x", "y"}));
    EXPECT_EQ(plistStringList(values, "array"), std::nullopt); // not a list of texts
    EXPECT_EQ(plistStringList(values, "stringList"), (QStringList{"x", "y"}));
    EXPECT_EQ(asDictionary(values.value("dictionary")), map({{"k", "v"}}));

    // Each getter is called while the table is built. present must be false in every row, whether
    // the key holds another type or is missing. plistInteger refuses the unsigned value beyond the
    // signed range, a real, a bool and a numeric string.
    const struct {
        const char* getter;
        const char* key;
        bool present;
    } absent[] = {
        {"string", "integer", plistString(values, "integer").has_value()},
        {"string", "data", plistString(values, "data").has_value()},
        {"string", "missing", plistString(values, "missing").has_value()},
        {"bool", "integer", plistBool(values, "integer").has_value()},
        {"bool", "string", plistBool(values, "string").has_value()},
        {"integer", "string", plistInteger(values, "string").has_value()},
        {"integer", "bool", plistInteger(values, "bool").has_value()},
        {"integer", "real", plistInteger(values, "real").has_value()},
        {"integer", "huge", plistInteger(values, "huge").has_value()},
        {"dictionary", "array", plistDictionary(values, "array").has_value()},
        {"array", "dictionary", plistArray(values, "dictionary").has_value()},
        {"array", "string", plistArray(values, "string").has_value()},
        {"string list", "string", plistStringList(values, "string").has_value()},
        {"string list", "missing", plistStringList(values, "missing").has_value()},
        {"asDictionary", "array", asDictionary(values.value("array")).has_value()},
    };
    for (const auto& a : absent)
        EXPECT_FALSE(a.present) << a.getter << " of " << a.key;
}

// ---------------------------------------------------------------------------------------------
// Reading files

TEST(PropertyListTest, ReadsThroughTheContextFileSystem)
{
    // A tree for this test only; readPropertyList reaches it through scope.
    test::MacTree tree;
    test::TreeContext scope(tree);
    const QVariantMap info = map({{"CFBundleIdentifier", QStringLiteral("com.example.Foo")}});
    // A binary Info.plist, found by dispatch on its header.
    tree.makeFileWithContents("/Applications/Foo.app/Contents/Info.plist", test::binaryPlist(info));
    // A UTF-16 strings file, read in the text form.
    tree.makeFileWithContents("/Applications/Foo.app/Contents/Resources/en.lproj/InfoPlist.strings",
                              utf16WithBom("CFBundleDisplayName = \"Foo\";", false));
    // Starts as XML but never closes.
    tree.makeFileWithContents("/Broken.plist", "<plist><dict>");
    // The same content as the readable Info.plist, so only the injected failure can refuse it.
    tree.makeFileWithContents("/Locked.plist", test::binaryPlist(info));
    // Reading this one file fails with EACCES.
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::readFile, "/Locked.plist", EACCES);

    EXPECT_EQ(readPropertyList("/Applications/Foo.app/Contents/Info.plist"), std::optional<QVariant>(info));
    EXPECT_EQ(readPropertyList("/Applications/Foo.app/Contents/Resources/en.lproj/InfoPlist.strings"),
              std::optional<QVariant>(map({{"CFBundleDisplayName", "Foo"}})));
    EXPECT_FALSE(readPropertyList("/Broken.plist"));
    // A read error yields nullopt, just as a broken file does.
    EXPECT_FALSE(readPropertyList("/Locked.plist"));
    // A path that does not exist also gives nullopt.
    EXPECT_FALSE(readPropertyList("/Missing.plist"));
    // A folder is no list.
    EXPECT_FALSE(readPropertyList("/Applications"));
}

} // namespace
} // namespace sw

