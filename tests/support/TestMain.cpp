// Shared main() of every test program: a QCoreApplication for queued calls, and a private
// temporary home, settings and XDG folders so that no test reaches the real ones.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#ifdef SW_TEST_WIDGETS
#include <QApplication>
#endif
#include <QLocale>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 2;
    const QByteArray base = sandbox.path().toUtf8();
    setenv("HOME", (base + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (base + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/runtime").constData(), 1);
    unsetenv("SWEEPWRIGHT_ROOT");
    unsetenv("SWEEPWRIGHT_HOME");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QDir().mkpath(QString::fromUtf8(base + "/runtime"));
    QFile::setPermissions(QString::fromUtf8(base + "/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#ifdef SW_TEST_WIDGETS
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("SweepwrightTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
