#pragma once

#include "platform/desktop/Updater.h"

#include <QStringList>

namespace sw::test {

// An updater whose values are fields; records what it was asked to do, in order.
class FakeUpdater final : public Updater {
public:
    QStringList calls;
    int automaticWrites = 0;
    bool automatic = true;
    bool canCheck = true;

    void startUpdater() override { calls.append(QStringLiteral("start")); }
    void checkForUpdates() override { calls.append(QStringLiteral("check")); }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override
    {
        ++automaticWrites;
        changeAutomaticInside(on);
    }
    bool canCheckForUpdates() const override { return canCheck; }

    // A change made by the updater itself.
    void changeAutomaticInside(bool on)
    {
        automatic = on;
        emit automaticallyChecksForUpdatesChanged(on);
    }
    void changeCanCheck(bool value)
    {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }
};

} // namespace sw::test
