/*
 * Builds the launch-information map holding only the default-launch flag.
 */
#include "app/LaunchInformation.h"

#include "app/delegate/AppDelegate.h"

namespace sw {

QVariantMap launchInformation(bool isDefaultLaunch)
{
    return {{AppDelegate::launchIsDefaultLaunchKey, isDefaultLaunch}};
}

} // namespace sw
