#pragma once

#include <QVariantMap>

namespace sw {

// The launch information that start-up hands the delegate: whether this is an ordinary launch
// (the user started the program) or one made only to serve a Finder-service request.
QVariantMap launchInformation(bool isDefaultLaunch);

} // namespace sw
