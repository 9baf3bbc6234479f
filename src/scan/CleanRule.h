#pragma once

#include "scan/CleanType.h"
#include "scan/NamedColor.h"
#include "scan/ScanMode.h"
#include "scan/SharedOptional.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sw {

// Where a row comes from and how it is cleaned. Rules are plain values; a builder that makes a
// rule gives it a fresh random `id`.
struct CleanRule {
    QUuid id;
    QString name;
    // The rule's path text; may begin with "~" (expanded only where it touches the disk).
    QString pathDescription;
    QString iconName;
    NamedColor iconColor = NamedColor::blue;
    CleanType cleanType;
    // Localizable: the English text, which is the translation key.
    SharedOptional<QString> note;
    // The scan-time rule flags: at most one is true.
    bool isDynamicSimulatorRule = false;
    bool isDynamicLeftoversRule = false;
    bool isDynamicHomeCleanupRule = false;
    bool isDynamicUnavailableSimulatorRule = false;
    bool isDynamicContainerLeftoversRule = false;
    bool isDynamicExtensionLeftoversRule = false;
    bool isDynamicChromeCacheRule = false;
    bool isCheckboxHidden = false;
    ScanMode scanMode = ScanMode::safeCleanup;

    bool operator==(const CleanRule&) const = default;
};

// A rule with a fresh id, the given fields, no scan-time flag and a tick box.
CleanRule makeCleanRule(const QString& name, const QString& pathDescription, const QString& iconName,
                        NamedColor iconColor, CleanType cleanType, std::optional<QString> note, ScanMode scanMode);

} // namespace sw
