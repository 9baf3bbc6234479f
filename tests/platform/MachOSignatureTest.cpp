/*
 * Tests readEmbeddedSignature, which finds the code signature in a Mach-O file, thin or universal,
 * and returns the identifier, team, platform byte and entitlements of its primary code directory,
 * or nothing at all. Files are built by the test support writer from a SignatureRecipe;
 * signedMachO also returns a MachOLayout with offsets of the load commands, superblob, code
 * directory and entitlements, so the corruption tests can patch single fields. The thin corruption
 * patches write header fields little-endian and signature fields big-endian, matching the 64-bit
 * little-endian default file.
 */
#include "platform/MachOSignature.h"

#include "support/MachOWriter.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <functional>
#include <string>

namespace sw {
namespace {

using test::MachOLayout;
using test::SignatureRecipe;
using test::putU32;
using test::putU64;
using test::signedMachO;

// Entitlements come back as the stored bytes, so tests compare them with this text byte for byte.
const QByteArray kEntitlements = QByteArrayLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict>"
    "<key>com.apple.security.app-sandbox</key><true/>"
    "</dict></plist>\n");

// A readable form of a result for failure messages.
std::string describe(const std::optional<EmbeddedSignature>& signature)
{
    if (!signature)
        return "no signature";
    // Shows an absent field as none and a present one in quotes, so an empty string stays
    // distinguishable from a missing one.
    const auto text = [](const std::optional<QString>& value) {
        return value ? "\"" + value->toStdString() + "\"" : std::string("none");
    };
    return "identifier " + text(signature->identifier) + ", team " + text(signature->teamIdentifier) +
           ", platform " + std::to_string(signature->platformIdentifier) + ", entitlements " +
           (signature->entitlements ? std::to_string(signature->entitlements->size()) + " bytes"
                                    : std::string("none"));
}

// Sets team and entitlements; every other field keeps the SignatureRecipe default, which the tests
// then vary one at a time.
SignatureRecipe teamSpec()
{
    SignatureRecipe recipe;
    recipe.teamIdentifier = QStringLiteral("ABCDE12345");
    recipe.entitlements = kEntitlements;
    return recipe;
}

TEST(MachOSignatureTest, ReadsIdentifierTeamAndEntitlementsAsWritten)
{
    // Covers a non-ASCII identifier, missing team and entitlements, an empty entitlements blob
    // that must read back as a present but empty QByteArray, and an empty identifier with non-XML
    // entitlements, which are returned unparsed.
    const struct {
        const char* identifier;
        std::optional<const char*> team;
        std::optional<QByteArray> entitlements;
    } cases[] = {
        {"com.example.Foo", "ABCDE12345", kEntitlements},
        {"com.exämple.Føø", std::nullopt, std::nullopt},
        {"com.example.Foo", "ABCDE12345", QByteArray()},
        {"", std::nullopt, QByteArrayLiteral("not XML at all \x01\x02")},
    };
    for (const auto& c : cases) {
        SignatureRecipe recipe;
        recipe.identifier = QString::fromUtf8(c.identifier);
        if (c.team)
            recipe.teamIdentifier = QString::fromUtf8(*c.team);
        recipe.entitlements = c.entitlements;

        EmbeddedSignature expected;
        expected.identifier = recipe.identifier;
        expected.teamIdentifier = recipe.teamIdentifier;
        expected.entitlements = c.entitlements;
        const auto signature = readEmbeddedSignature(test::machOWithSignature(recipe));
        EXPECT_EQ(signature, expected) << c.identifier << ": " << describe(signature);
    }
}

TEST(MachOSignatureTest, PlatformByteIsReadUnsigned)
{
    // 0x80 and 0xff would come back wrong if the byte were widened as a signed char.
    for (const quint8 platform : {0, 1, 2, 0x7f, 0x80, 0xff}) {
        SignatureRecipe recipe;
        recipe.platform = platform;
        const auto signature = readEmbeddedSignature(test::machOWithSignature(recipe));
        ASSERT_TRUE(signature) << int(platform);
        EXPECT_EQ(signature->platformIdentifier, platform);
    }
}

TEST(MachOSignatureTest, ReadsEveryHeaderShapeAndTheFirstUniversalSlice)
{
    enum class Wrapper { Thin, Fat32, Fat64 };
    // 3 wrappers × 2 word sizes × 2 byte orders = 12 files, all expected to read the same fields.
    for (const Wrapper wrapper : {Wrapper::Thin, Wrapper::Fat32, Wrapper::Fat64}) {
        for (const bool is64Bit : {true, false}) {
            for (const bool bigEndian : {false, true}) {
                SignatureRecipe recipe = teamSpec();
                recipe.universal = wrapper != Wrapper::Thin;
                recipe.fat64 = wrapper == Wrapper::Fat64;
                recipe.is64Bit = is64Bit;
                recipe.bigEndian = bigEndian;
                const auto signature = readEmbeddedSignature(test::machOWithSignature(recipe));
                ASSERT_TRUE(signature) << int(wrapper) << " 64-bit " << is64Bit << " big " << bigEndian;
                EXPECT_EQ(signature->identifier, recipe.identifier) << describe(signature);
                EXPECT_EQ(signature->teamIdentifier, recipe.teamIdentifier) << describe(signature);
                EXPECT_EQ(signature->entitlements, recipe.entitlements) << describe(signature);
            }
        }
    }
}

TEST(MachOSignatureTest, NoCodeSignatureCommandMeansNoSignature)
{
    // In the universal files the second slice is signed; only the first one counts.
    for (const bool universal : {false, true}) {
        for (const bool fat64 : {false, true}) {
            SignatureRecipe recipe = teamSpec();
            // The file keeps its load commands but lacks a code signature command in the slice
            // that is read.
            recipe.withSignature = false;
            recipe.universal = universal;
            recipe.fat64 = fat64;
            const auto signature = readEmbeddedSignature(test::machOWithSignature(recipe));
            EXPECT_FALSE(signature) << "universal " << universal << ": " << describe(signature);
        }
    }
}

TEST(MachOSignatureTest, AlternateCodeDirectoryDoesNotReplaceThePrimary)
{
    SignatureRecipe recipe = teamSpec();
    // The alternate code directory carries a different identifier, so a reader that took the last
    // directory found would fail this check.
    recipe.alternateIdentifier = QStringLiteral("com.example.Alternate");
    const auto signature = readEmbeddedSignature(test::machOWithSignature(recipe));
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->identifier, recipe.identifier);
}

TEST(MachOSignatureTest, TeamIsOnlyReadFromVersionsThatHaveIt)
{
    const struct {
        quint32 version;
        bool hasTeam;
    } cases[] = {
        {0x20001, false}, {0x20100, false}, {0x20200, true}, {0x20300, true}, {0x20400, true},
    };
    for (const auto& c : cases) {
        SignatureRecipe recipe = teamSpec();
        recipe.codeDirectoryVersion = c.version;
        const auto signature = readEmbeddedSignature(test::machOWithSignature(recipe));
        ASSERT_TRUE(signature) << std::hex << c.version;
        EXPECT_EQ(signature->identifier, recipe.identifier) << std::hex << c.version;
        EXPECT_EQ(signature->teamIdentifier.has_value(), c.hasTeam) << std::hex << c.version;
        EXPECT_EQ(signature->entitlements, kEntitlements) << std::hex << c.version;
    }
}

TEST(MachOSignatureTest, ResultOwnsItsBytes)
{
    QByteArray bytes = test::machOWithSignature(teamSpec());
    const auto signature = readEmbeddedSignature(bytes);
    // Zeroing the input after the call shows the result holds its own copies rather than views
    // into bytes.
    bytes.fill('\0');
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->entitlements, kEntitlements);
    EXPECT_EQ(signature->identifier, QStringLiteral("com.example.Foo"));
}

TEST(MachOSignatureTest, OtherFilesHaveNoSignature)
{
    const QByteArray cases[] = {
        QByteArray(),
        QByteArrayLiteral("\xcf\xfa\xed"),
        QByteArrayLiteral("\xcf\xfa\xed\xfe"),
        QByteArrayLiteral("#!/bin/sh\nexec /usr/bin/true \"$@\"\n"),
        QByteArrayLiteral("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0\x3e\0\x01\0\0\0"),
        // A Java class file shares the universal magic.
        QByteArrayLiteral("\xca\xfe\xba\xbe\0\0\0\x34\0\x1d\x0a\0\x06\0\x0f\x09\0\x10\0\x11"),
        QByteArrayLiteral("\xca\xfe\xba\xbe\0\0\0\0"),
        QByteArrayLiteral("\xca\xfe\xba\xbf\0\0\0\x01"),
        QByteArray(4096, '\0'),
    };
    // None of these inputs may yield a signature, including 4096 zero bytes.
    for (const QByteArray& bytes : cases)
        EXPECT_FALSE(readEmbeddedSignature(bytes)) << bytes.toHex().toStdString();
}

TEST(MachOSignatureTest, EveryTruncationIsAbsentUntilTheSignedImageIsWhole)
{
    SignatureRecipe thin = teamSpec();
    thin.alternateIdentifier = QStringLiteral("com.example.Alternate");
    thin.padding = 40;
    SignatureRecipe thin32BigEndian = thin;
    thin32BigEndian.is64Bit = false;
    thin32BigEndian.bigEndian = true;
    // Four shapes from one recipe: thin 64-bit little-endian, thin 32-bit big-endian, and
    // universal with 32- and 64-bit architecture tables.
    SignatureRecipe universal = thin;
    universal.universal = true;
    SignatureRecipe universal64 = universal;
    universal64.fat64 = true;

    for (const SignatureRecipe& recipe : {thin, thin32BigEndian, universal, universal64}) {
        const MachOLayout file = signedMachO(recipe);
        const auto full = readEmbeddedSignature(file.bytes);
        ASSERT_TRUE(full);
        // Every prefix shorter than imageEnd must give nothing, and every longer one the full
        // result, so bytes past imageEnd, such as the padding, are never needed.
        for (qsizetype length = 0; length < file.bytes.size(); ++length) {
            const auto signature = readEmbeddedSignature(file.bytes.left(length));
            if (length < file.imageEnd)
                EXPECT_FALSE(signature) << length << ": " << describe(signature);
            else
                EXPECT_EQ(signature, full) << length << ": " << describe(signature);
        }
    }
}

quint32 bigEndianAt(const QByteArray& bytes, qint64 offset)
{
    // Signature structures are read big-endian in every file, whatever the header's byte order.
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

// Sizes read back from a well-formed file.
qint64 superBlobLength(const MachOLayout& file)
{
    // The length field follows the 4-byte magic.
    return bigEndianAt(file.bytes, file.superBlob + 4);
}

qint64 codeDirectoryLength(const MachOLayout& file)
{
    return bigEndianAt(file.bytes, file.codeDirectory + 4);
}

// The index entry of the n-th blob (code directory, requirements, entitlements, alternate).
qint64 indexEntry(const MachOLayout& file, int n)
{
    // The superblob header is 12 bytes and each index entry 8 (type, then offset), so entry 3
    // starts at superBlob + 36.
    return file.superBlob + 12 + 8 * n;
}

// Patches for the thin 64-bit little-endian file of corruptedFile().
void putHeader(MachOLayout& file, qint64 offset, quint32 value)
{
    putU32(file.bytes, offset, value, false);
}

void putSignature(MachOLayout& file, qint64 offset, quint32 value)
{
    putU32(file.bytes, offset, value, true);
}

// A string field that runs to the last byte of the code directory without a NUL.
void unterminatedAt(MachOLayout& file, qint64 fieldOffset)
{
    // Points the field at the last byte and overwrites that byte with 'x', so no NUL lies between
    // the string's start and the directory's end.
    const qint64 last = codeDirectoryLength(file) - 1;
    putSignature(file, file.codeDirectory + fieldOffset, quint32(last));
    file.bytes[file.codeDirectory + last] = 'x';
}

struct Corruption {
    const char* what;
    std::function<void(MachOLayout&)> apply;
};

TEST(MachOSignatureTest, AnythingOutOfBoundsOrAmbiguousInAThinFileMeansNoSignature)
{
    SignatureRecipe recipe = teamSpec();
    recipe.alternateIdentifier = QStringLiteral("com.example.Alternate");
    const MachOLayout original = signedMachO(recipe);
    ASSERT_TRUE(readEmbeddedSignature(original.bytes));
    const qint64 fileSize = original.bytes.size();
    const qint64 command = original.codeSignatureCommand;

    // Each case breaks one field of a fresh copy; the result must be no signature at all, never a
    // partial one.
    const Corruption cases[] = {
        {"ncmds more than fit", [](MachOLayout& f) { putHeader(f, 16, 0xffffffff); }},
        {"sizeofcmds past the end", [](MachOLayout& f) { putHeader(f, 20, 0xffffffff); }},
        {"a load command of size 0", [](MachOLayout& f) { putHeader(f, f.firstLoadCommand + 4, 0); }},
        {"a load command past sizeofcmds", [=](MachOLayout& f) { putHeader(f, command + 4, 24); }},
        {"LC_CODE_SIGNATURE shorter than its fields", [=](MachOLayout& f) { putHeader(f, command + 4, 8); }},
        {"dataoff at the end", [=](MachOLayout& f) { putHeader(f, command + 8, quint32(fileSize)); }},
        {"datasize past the end", [=](MachOLayout& f) { putHeader(f, command + 12, quint32(fileSize)); }},
        {"dataoff + datasize wraps at 32 bits",
         [=](MachOLayout& f) {
             // 0xfffffff0 + superBlob + 0x10 wraps at 32 bits to superBlob, so an unchecked sum
             // would look like an end inside the file.
             putHeader(f, command + 8, 0xfffffff0);
             putHeader(f, command + 12, quint32(f.superBlob + 0x10));
         }},
        {"a second LC_CODE_SIGNATURE",
         [=](MachOLayout& f) {
             // Turns the first load command into a second code signature command pointing at the
             // same superblob, so either command alone would read well; two must be rejected.
             putHeader(f, f.firstLoadCommand, 0x1d);
             putHeader(f, f.firstLoadCommand + 8, quint32(f.superBlob));
             putHeader(f, f.firstLoadCommand + 12, quint32(superBlobLength(f)));
         }},
        {"superblob magic", [](MachOLayout& f) { putSignature(f, f.superBlob, 0xfade0cc1); }},
        {"superblob longer than datasize",
         [](MachOLayout& f) { putSignature(f, f.superBlob + 4, 0xffffffff); }},
        {"superblob shorter than its header", [](MachOLayout& f) { putSignature(f, f.superBlob + 4, 8); }},
        {"index runs past the superblob",
         [](MachOLayout& f) {
             // One entry more than fit in the superBlobLength − 12 bytes after the header.
             putSignature(f, f.superBlob + 8, quint32((superBlobLength(f) - 12) / 8 + 1));
         }},
        {"index count wraps", [](MachOLayout& f) { putSignature(f, f.superBlob + 8, 0x20000000); }},
        {"code directory offset at the superblob's end",
         [](MachOLayout& f) { putSignature(f, indexEntry(f, 0) + 4, quint32(superBlobLength(f))); }},
        {"code directory header straddles the superblob's end",
         [](MachOLayout& f) { putSignature(f, indexEntry(f, 0) + 4, quint32(superBlobLength(f) - 6)); }},
        {"code directory longer than the superblob",
         [](MachOLayout& f) { putSignature(f, f.codeDirectory + 4, quint32(superBlobLength(f))); }},
        {"code directory shorter than a blob header",
         [](MachOLayout& f) { putSignature(f, f.codeDirectory + 4, 7); }},
        {"code directory shorter than its team field",
         [](MachOLayout& f) { putSignature(f, f.codeDirectory + 4, 50); }},
        {"code directory magic", [](MachOLayout& f) { putSignature(f, f.codeDirectory, 0xfade0c01); }},
        {"code directory version 1", [](MachOLayout& f) { putSignature(f, f.codeDirectory + 8, 0x10400); }},
        {"code directory version 3", [](MachOLayout& f) { putSignature(f, f.codeDirectory + 8, 0x30000); }},
        {"no code directory in slot 0",
         [](MachOLayout& f) { putSignature(f, indexEntry(f, 0), 0x1001); }},
        {"two code directories in slot 0", [](MachOLayout& f) { putSignature(f, indexEntry(f, 3), 0); }},
        {"identifier at the code directory's end",
         [](MachOLayout& f) { putSignature(f, f.codeDirectory + 20, quint32(codeDirectoryLength(f))); }},
        {"identifier inside the fixed fields", [](MachOLayout& f) { putSignature(f, f.codeDirectory + 20, 8); }},
        {"identifier without a NUL", [](MachOLayout& f) { unterminatedAt(f, 20); }},
        {"team past the code directory",
         [](MachOLayout& f) { putSignature(f, f.codeDirectory + 48, 0xfffffff0); }},
        {"team without a NUL", [](MachOLayout& f) { unterminatedAt(f, 48); }},
        {"entitlements magic", [](MachOLayout& f) { putSignature(f, f.entitlements, 0xfade7172); }},
        {"entitlements longer than the superblob",
         [](MachOLayout& f) { putSignature(f, f.entitlements + 4, quint32(superBlobLength(f))); }},
        {"two entitlements blobs",
         [](MachOLayout& f) {
             // Retypes entry 3, the alternate, as type 5 pointing at the entitlements blob, so two
             // index entries claim entitlements.
             putSignature(f, indexEntry(f, 3), 5);
             putSignature(f, indexEntry(f, 3) + 4, quint32(f.entitlements - f.superBlob));
         }},
        {"a blob nobody reads points past the superblob",
         [](MachOLayout& f) { putSignature(f, indexEntry(f, 1) + 4, 0xfffffffc); }},
    };
    for (const Corruption& c : cases) {
        // Copied per case so patches never pile up.
        MachOLayout file = original;
        c.apply(file);
        const auto signature = readEmbeddedSignature(file.bytes);
        EXPECT_FALSE(signature) << c.what << ": " << describe(signature);
    }
}

TEST(MachOSignatureTest, AnythingOutOfBoundsInAUniversalHeaderMeansNoSignature)
{
    // Entry 0 of the architecture table starts at 8; its offset and size follow cputype and
    // cpusubtype.
    const struct {
        const char* what;
        bool fat64;
        // Selects the 64-bit architecture table, whose offset and size are 8 bytes wide at 16 and
        // 24.
        std::function<void(MachOLayout&)> apply;
    } cases[] = {
        {"no architectures", false, [](MachOLayout& f) { putU32(f.bytes, 4, 0, true); }},
        {"offset at the end", false,
         [](MachOLayout& f) { putU32(f.bytes, 16, quint32(f.bytes.size()), true); }},
        {"size past the end", false, [](MachOLayout& f) { putU32(f.bytes, 20, 0xffffffff, true); }},
        {"offset + size wraps at 32 bits", false,
         [](MachOLayout& f) {
             // 0xffffffc0 + imageEnd + 0x40 wraps at 32 bits to imageEnd.
             putU32(f.bytes, 16, 0xffffffc0, true);
             putU32(f.bytes, 20, quint32(f.imageEnd + 0x40), true);
         }},
        {"the slice is the universal file", false,
         [](MachOLayout& f) {
             // A slice starting at 0 and covering the whole file would contain the universal
             // header itself.
             putU32(f.bytes, 16, 0, true);
             putU32(f.bytes, 20, quint32(f.bytes.size()), true);
         }},
        // Both are right in their low 32 bits.
        {"64-bit offset past 4 GiB", true,
         [](MachOLayout& f) { putU64(f.bytes, 16, 0x100000000 + quint64(f.imageOffset), true); }},
        {"64-bit size past 4 GiB", true,
         [](MachOLayout& f) {
             // The slice length plus 4 GiB: accepting it would need the 64-bit value to be cut to
             // 32 bits.
             putU64(f.bytes, 24, 0x100000000 + quint64(f.imageEnd - f.imageOffset), true);
         }},
        {"64-bit size past the end", true,
         [](MachOLayout& f) { putU64(f.bytes, 24, 0xffffffffffffffff, true); }},
        {"64-bit offset + size wraps", true,
         [](MachOLayout& f) {
             // 0xffffffffffffffc0 + imageEnd + 0x40 wraps at 64 bits to imageEnd.
             putU64(f.bytes, 16, 0xffffffffffffffc0, true);
             putU64(f.bytes, 24, quint64(f.imageEnd + 0x40), true);
         }},
    };
    for (const auto& c : cases) {
        SignatureRecipe recipe = teamSpec();
        recipe.universal = true;
        recipe.fat64 = c.fat64;
        MachOLayout file = signedMachO(recipe);
        // Each base file must read correctly first, so a missing signature afterwards comes from
        // the patch alone.
        ASSERT_TRUE(readEmbeddedSignature(file.bytes)) << c.what;
        c.apply(file);
        const auto signature = readEmbeddedSignature(file.bytes);
        EXPECT_FALSE(signature) << c.what << ": " << describe(signature);
    }
}

} // namespace
} // namespace sw
