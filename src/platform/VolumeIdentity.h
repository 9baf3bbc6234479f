#pragma once

// The volume identity lives in base/, shared with the daemon.
#include "base/VolumeIdentity.h"
