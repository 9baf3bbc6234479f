// The built programs speak of this system only: no text of theirs, compiled in or kept in the
// program's resources, names another system's settings.
#include <QDirIterator>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <vector>

namespace sw {
namespace {

// Settings and words of another system, which have no counterpart here.
const std::vector<QString> foreignWords{QStringLiteral("Full Disk Access"), QStringLiteral("Touch ID"),
                                        QStringLiteral("Login Items"), QStringLiteral("macOS blocked")};

// `word` as a program may keep it: UTF-8 (C strings, QStringLiteral's UTF-8 forms) and UTF-16 in
// either byte order (QStringLiteral's UTF-16 data, translations), lower-cased as the contents are.
std::vector<QByteArray> encodings(const QString& word)
{
    const QString lower = word.toLower();
    QByteArray little;
    QByteArray big;
    for (const QChar c : lower) {
        little.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
        big.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    }
    return {lower.toUtf8(), little, big};
}

// The foreign words found in `contents`, in any letter case.
QStringList foreignWordsIn(const QByteArray& contents)
{
    const QByteArray lower = contents.toLower();
    QStringList found;
    for (const QString& word : foreignWords) {
        for (const QByteArray& encoded : encodings(word)) {
            if (lower.contains(encoded)) {
                found.append(word);
                break;
            }
        }
    }
    return found;
}

TEST(ThisSystemsWords, TheReaderFindsEveryEncoding)
{
    const QString text = QStringLiteral("Grant full disk access");
    EXPECT_EQ(foreignWordsIn(text.toUtf8()), QStringList{QStringLiteral("Full Disk Access")});
    EXPECT_EQ(foreignWordsIn(QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)),
              QStringList{QStringLiteral("Full Disk Access")});
    QByteArray big;
    for (const QChar c : QStringLiteral("Use Touch ID"))
        big.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    EXPECT_EQ(foreignWordsIn(big), QStringList{QStringLiteral("Touch ID")});
    EXPECT_TRUE(foreignWordsIn(QByteArrayLiteral("Use the background helper")).isEmpty());
}

TEST(ThisSystemsWords, NoneInTheBuiltPrograms)
{
    for (const char* program : {SW_SWEEPWRIGHT_EXECUTABLE, SW_HELPER_EXECUTABLE, SW_RUNNER_EXECUTABLE}) {
        SCOPED_TRACE(program);
        QFile file(QString::fromLocal8Bit(program));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(foreignWordsIn(file.readAll()), QStringList());
    }
}

// Resources are kept compressed in the executable: they are read as the program reads them.
TEST(ThisSystemsWords, NoneInTheProgramsResources)
{
    int files = 0;
    for (QDirIterator entries(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories); entries.hasNext();) {
        const QString path = entries.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(foreignWordsIn(file.readAll()), QStringList()) << path.toStdString();
        ++files;
    }
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/dev.kestrelhollows.Sweepwright.svg"))) << "the program's resources are read";
    EXPECT_GT(files, 0);
}

} // namespace
} // namespace sw
