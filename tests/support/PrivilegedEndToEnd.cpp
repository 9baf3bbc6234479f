/*
 * Builds a signed copy of this test program with this build's helpers, runs it on a filter, and
 * turns the outcome into gtest failures; any missing build or copy stops the test.
 */
#include "support/PrivilegedEndToEnd.h"

#include "support/CleaningProcesses.h"

#include <gtest/gtest.h>

#include <optional>

namespace sw::test {

void expectOneTestPassesInSignedCopy(const QString& scratchFolder, const QString& gtestFilter, const char* daemonVariable)
{
    QString why;
    const std::optional<HelperBuild> build = HelperBuild::find(why);
    ASSERT_TRUE(build) << why.toStdString();
    const std::optional<QString> signedProgram = signedCopyOfTestProgram(*build, scratchFolder, why);
    ASSERT_TRUE(signedProgram) << why.toStdString();
    // The copy runs only the tests matching the filter, with `daemonVariable` naming this build's
    // helper daemon.
    const ProcessResult child = runProgram(*signedProgram, {QStringLiteral("--gtest_filter=") + gtestFilter},
                                           {QStringLiteral("%1=%2").arg(QLatin1String(daemonVariable), build->daemon)});
    EXPECT_TRUE(child.succeeded()) << child.standardOutput.toStdString() << child.standardError.toStdString();
    // An exit code alone would also pass when the filter matched no test, which gtest reports as
    // "0 tests".
    EXPECT_TRUE(child.standardOutput.contains("[  PASSED  ] 1 test")) << child.standardOutput.toStdString();
}

} // namespace sw::test
