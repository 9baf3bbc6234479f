#pragma once

#include "platform/Concurrency.h"

#include <QString>

#include <functional>

namespace sw {

// Runs `work` as a background work item (startWorkItem) that always ends on the main thread:
// when `work` throws, what it threw is logged with `what` (the step's name) and `onFailure`
// runs on the main thread with the error's text, after everything `work` posted before it threw.
// `onFailure` is what resets the busy state the step set; it is not called when `work` returns.
void startBackgroundStep(WorkPriority priority, const char* what, std::function<void()> work,
                         std::function<void(const QString& error)> onFailure);

} // namespace sw
