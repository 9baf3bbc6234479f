#pragma once

#include "ownership/OwnershipFixture.h"
#include "support/MacTree.h"
#include "support/RulesFixture.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace sw::test {

// A rules test whose code signing is a table: paths marked with signedByApple() count as Apple's
// code, nothing else does.
class ExtensionRulesTest : public RulesTest {
protected:
    std::shared_ptr<FakeCodeSigning> signing = std::make_shared<FakeCodeSigning>();

    void SetUp() override
    {
        RulesTest::SetUp();
        Services services = *Context::current();
        services.codeSigning = signing;
        services.sharedInstances = std::make_shared<SharedInstances>();
        scope.reset();
        scope.emplace(std::move(services));
    }

    // An application bundle whose signature carries its bundle identifier.
    void installSigned(const QString& path, const QString& identifier) const
    {
        installApplication(path, identifier);
        SigningInformation information;
        information.identifier = identifier;
        signing->byPath.insert(path, information);
    }

    // Makes the code at the logical `path` ("~" allowed) count as signed by Apple.
    void signedByApple(const QString& path) const
    {
        SigningInformation information;
        information.platformIdentifier = 1;
        signing->byPath.insert(tree.logical(path), information);
    }

    // A launch agent property list at `path` with `values` ("Label", "Program", "ProgramArguments").
    void makeLaunchAgent(const QString& path, const QVariantMap& values) const
    {
        tree.makeFileWithContents(path, xmlPropertyList(values));
    }

    // "/Library/SystemExtensions/db.plist" listing `records` under "extensions".
    void writeSystemExtensionDatabase(const QVariantList& records) const
    {
        tree.makeFileWithContents(QStringLiteral("/Library/SystemExtensions/db.plist"),
                                  xmlPropertyList({{QStringLiteral("extensions"), records}}));
    }
};

// A system extension database record from literal texts; null texts are left out.
inline QVariantMap systemExtensionRecord(const char* uniqueID, const char* identifier, const char* originPath = nullptr)
{
    QVariantMap record;
    if (uniqueID)
        record.insert(QStringLiteral("uniqueID"), QString::fromUtf8(uniqueID));
    if (identifier)
        record.insert(QStringLiteral("identifier"), QString::fromUtf8(identifier));
    if (originPath)
        record.insert(QStringLiteral("originPath"), QString::fromUtf8(originPath));
    return record;
}

} // namespace sw::test
