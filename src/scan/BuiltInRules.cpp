/*
 * Builds the fixed catalogue of built-in cleaning rules once and hands out either all of it or the
 * rules of one scan mode. Each entry passes through makeRule, which sets the dynamic flags from a
 * single builder choice, hides the tick box of every scan-time rule and clears the Chrome cache
 * flag. The mode filter returns copies, so callers may change them without touching the shared
 * catalogue.
 */
#include "scan/BuiltInRules.h"

#include "scan/FixedLocations.h"

#include <QtGlobal>

namespace sw {

namespace {

// Which scan-time builder, if any, produces a rule's rows; none marks an ordinary rule that keeps
// its tick box.
enum class ScanTimeBuilder {
    none,
    simulator,
    unavailableSimulator,
    leftovers,
    containerLeftovers,
    extensionLeftovers,
    homeCleanup,
};

CleanRule makeRule(const char* name, const QString& path, const char* icon, NamedColor color,
                   std::optional<QString> note, CleanType cleanType, ScanMode mode,
                   ScanTimeBuilder builder)
{
    CleanRule rule = makeCleanRule(QString::fromUtf8(name), path, QString::fromUtf8(icon), color,
                                   std::move(cleanType), std::move(note), mode);
    // Each flag is compared against the one builder, so a rule carries at most one dynamic flag,
    // and with none all of them are false.
    rule.isDynamicSimulatorRule = builder == ScanTimeBuilder::simulator;
    rule.isDynamicLeftoversRule = builder == ScanTimeBuilder::leftovers;
    rule.isDynamicHomeCleanupRule = builder == ScanTimeBuilder::homeCleanup;
    rule.isDynamicUnavailableSimulatorRule = builder == ScanTimeBuilder::unavailableSimulator;
    rule.isDynamicContainerLeftoversRule = builder == ScanTimeBuilder::containerLeftovers;
    rule.isDynamicExtensionLeftoversRule = builder == ScanTimeBuilder::extensionLeftovers;
    // No catalogue rule is a Chrome cache rule, so this flag is always cleared here.
    rule.isDynamicChromeCacheRule = false;
    // Rows of scan-time rules are groups built by their builders and carry no tick box.
    rule.isCheckboxHidden = builder != ScanTimeBuilder::none;
    return rule;
}

// Notes are shown translated; the English text is the key.
QString note(const char* englishText)
{
    // The text passes through unchanged; QT_TRANSLATE_NOOP at the call sites only marks it for
    // extraction under the "Rules" context.
    return QString::fromUtf8(englishText);
}

std::vector<CleanRule> buildCatalogue()
{
    using enum NamedColor;
    using B = ScanTimeBuilder;
    const ScanMode safe = ScanMode::safeCleanup;
    const ScanMode deep = ScanMode::deepAnalysis;
    // The scan-time rules get this clean type too, although their rows are built by their
    // builders.
    const CleanType emptyFolder = clean::DeleteDirectory{};
    // This order is the catalogue order that builtInCleanRules(mode) keeps. Xcode Archives and
    // Simulator Devices by Version run in deep analysis and the other eleven in safe cleanup. Two
    // rules read the same Devices folder through different builders.
    return {
        makeRule("System Logs", "~/Library/Logs", "doc.text.fill", blue,
                 note(QT_TRANSLATE_NOOP("Rules", "System Logs")), emptyFolder, safe, B::none),
        makeRule("System Diagnostic Logs", diagnosticLogsFolder(), "waveform.path.ecg", orange,
                 note(QT_TRANSLATE_NOOP("Rules", "System Diagnostic Logs")), clean::EraseDiagnosticLogs{},
                 safe, B::none),
        makeRule("System Trash", userTrashFolder(), "trash.fill", red, note(QT_TRANSLATE_NOOP("Rules", "System Trash")),
                 emptyFolder, safe, B::none),
        makeRule("Xcode DerivedData", "~/Library/Developer/Xcode/DerivedData", "hammer.fill", purple,
                 note(QT_TRANSLATE_NOOP("Rules", "Xcode DerivedData")), emptyFolder, safe, B::none),
        makeRule("Xcode Archives", "~/Library/Developer/Xcode/Archives", "archivebox.fill", indigo,
                 note(QT_TRANSLATE_NOOP("Rules", "Xcode Archives")), emptyFolder, deep, B::none),
        makeRule("iOS Simulator Caches", "~/Library/Developer/CoreSimulator/Caches", "iphone", teal,
                 note(QT_TRANSLATE_NOOP("Rules", "iOS Simulator Caches")), emptyFolder, safe, B::none),
        makeRule("Simulator Devices by Version", "~/Library/Developer/CoreSimulator/Devices",
                 "iphone.badge.play", purple, std::nullopt, emptyFolder, deep, B::simulator),
        makeRule("Unavailable Simulators", "~/Library/Developer/CoreSimulator/Devices", "iphone.slash", red,
                 std::nullopt, emptyFolder, safe, B::unavailableSimulator),
        makeRule("Uninstalled App Leftovers", "~/Library/Application Support", "folder.fill", pink,
                 std::nullopt, emptyFolder, safe, B::leftovers),
        makeRule("Container Leftovers", "~/Library/Containers", "shippingbox.fill", pink, std::nullopt,
                 emptyFolder, safe, B::containerLeftovers),
        makeRule("Extension Leftovers", "Extension Leftovers", "puzzlepiece.extension.fill", pink,
                 std::nullopt, emptyFolder, safe, B::extensionLeftovers),
        makeRule("Saved App State", "~/Library/Saved Application State", "clock.arrow.circlepath", mint,
                 note(QT_TRANSLATE_NOOP("Rules", "Saved App State")), emptyFolder, safe, B::none),
        makeRule("Home Directory Cleanup", "~", "folder.fill", blue, note(QT_TRANSLATE_NOOP("Rules", "Home Cleanup")),
                 emptyFolder, safe, B::homeCleanup),
    };
}

} // namespace

const std::vector<CleanRule>& builtInCleanRules()
{
    // A function-local static is initialized once even when first calls race, and the returned
    // reference stays valid for the life of the process.
    static const std::vector<CleanRule> rules = buildCatalogue();
    return rules;
}

std::vector<CleanRule> builtInCleanRules(ScanMode mode)
{
    // Copies each matching rule, keeping catalogue order.
    std::vector<CleanRule> rules;
    for (const CleanRule& rule : builtInCleanRules()) {
        if (rule.scanMode == mode)
            rules.push_back(rule);
    }
    return rules;
}

} // namespace sw
