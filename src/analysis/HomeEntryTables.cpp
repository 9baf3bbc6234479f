// The fixed tables of the home-directory section: which entries form no row, and the symbol,
// colour and description of the well-known ones.
#include "analysis/HomeDirectorySection.h"

#include <QtGlobal>

#include <initializer_list>

namespace sw {

namespace {

// Entries sharing one symbol and colour.
struct SymbolEntries {
    // A system symbol name kept as a literal and turned into a QString only when the hash is
    // built.
    const char* iconName;
    // Shared by every name of the group, so two names needing different colours must sit in
    // separate groups, as ".gradle" (teal) and ".m2" (indigo) do.
    NamedColor iconColor;
    // Must be written in lowercase: entries are looked up by their full lowercase form, so a name
    // here with a capital letter would never match.
    std::initializer_list<const char*> names;
};

// Entries sharing one description.
struct DescribedEntries {
    // English text marked with QT_TRANSLATE_NOOP so that the translation tools collect it under
    // "DeepAnalysis". The table stores the untranslated text, which serves as the key when it is
    // translated later.
    const char* description;
    // Lowercase for the same reason as the symbol table's names.
    std::initializer_list<const char*> names;
};

// Called once, from the static in homeEntrySymbols(), so the cost of building the hash is paid on
// first use only.
QHash<QString, HomeEntrySymbol> buildSymbols()
{
    using enum NamedColor;
    // Grouping keeps shared symbols in one place: one group here expands into one hash key per
    // name, e.g. the "cube.fill" blue group alone yields eight keys from ".docker" to ".ohos".
    const SymbolEntries groups[] = {
        {"cup.and.saucer.fill", teal, {".gradle"}},
        {"cup.and.saucer.fill", indigo, {".m2", ".ivy2"}},
        {"candybarphone", green, {".android", "androidstudioprojects"}},
        {"shippingbox.fill", red, {".npm", ".bundle"}},
        {"shippingbox.fill", orange, {".cargo"}},
        {"shippingbox.fill", teal, {".pnpm-store", ".pnpm-state"}},
        {"shippingbox.fill", blue, {".yarn", ".conan", ".ohpm"}},
        {"shippingbox.fill", pink, {".bun"}},
        {"shippingbox.fill", green, {".deno"}},
        {"sparkles", indigo, {".gemini"}},
        {"sparkles", orange, {".claude"}},
        {"sparkles", blue, {".cline"}},
        {"sparkles", purple, {".copilot", ".codegeex", "codegeexprojects"}},
        {"sparkles", green, {".codeium", ".chatgpt"}},
        {"hammer.fill", purple, {".konan"}},
        {"hammer.fill", gray, {".node-gyp", ".cmake"}},
        {"hammer.fill", blue, {".hvigor"}},
        {"hammer.fill", green, {".wechat_devtools"}},
        {"paperplane.fill", cyan, {"flutter", ".dart"}},
        {"paperplane.fill", blue, {".fleet", ".shadowsocksx-ng"}},
        {"paperplane.fill", orange, {"postman"}},
        {"brain.head.profile", gray, {".ollama"}},
        {"square.stack.3d.down.right.fill", red, {".cocoapods"}},
        {"square.stack.3d.down.right.fill", gray, {".asdf"}},
        {"gearshape.2.fill", orange, {".rustup"}},
        {"gearshape.fill", secondary, {".config"}},
        {"arrow.up.forward.app.fill", gray, {".expo"}},
        {"network", green, {".nvm", ".node", ".fnm", ".volta"}},
        {"network", blue, {".kube"}},
        {"network", gray, {".switchhosts", ".mitmproxy"}},
        {"wrench.and.screwdriver.fill", gray, {".sdkman"}},
        {"folder.badge.gearshape", secondary, {".local"}},
        {"archivebox.fill", secondary, {".cache"}},
        {"cursorarrow", blue, {".cursor"}},
        {"key.fill", gray, {".ssh"}},
        {"lock.shield.fill", gray, {".gnupg"}},
        {"lock.fill", blue, {"yarn.lock"}},
        {"cube.fill", blue, {".docker", ".colima", ".orbstack", ".lima", ".minikube", ".vagrant.d", ".harmony", ".ohos"}},
        {"curlybraces", yellow, {".pyenv", ".ipython", "venvs", ".virtualenvs", ".venvs", ".envs"}},
        {"cloud.fill", orange, {".aws", ".aliyun", ".alibabacloud"}},
        {"cloud.fill", blue, {".tencentcloud"}},
        {"cloud.fill", red, {"creative cloud files"}},
        {"diamond.fill", red, {".gem"}},
        {"car.fill", mint, {".fastlane"}},
        {"book.fill", orange, {".jupyter"}},
        {"book.fill", blue, {".writerside", "writersideprojects"}},
        {"chart.bar.fill", blue, {".matplotlib"}},
        {"sailboat.fill", blue, {".helm"}},
        {"globe", purple, {".terraform.d"}},
        {"printer.fill", gray, {".cups"}},
        {"terminal.fill", gray, {".putty", ".zshrc", ".zshenv", ".zprofile", ".bashrc", ".bash_profile", ".profile", ".termora"}},
        {"terminal.fill", green, {".vimrc", ".vim"}},
        {"chevron.left.forwardslash.chevron.right", blue, {".vscode"}},
        {"wind", cyan, {".windsurf"}},
        {"arrow.triangle.branch", orange, {".gitconfig"}},
        {"doc.text.fill", orange, {".gitignore_global"}},
        {"doc.text.fill", red, {".npmrc"}},
        {"doc.text.fill", blue, {".yarnrc"}},
        {"clock.fill", gray, {".zsh_history", ".bash_history", ".mysql_history", ".python_history", ".node_repl_history"}},
        {"swift", orange, {".swiftpm"}},
        {"leaf.fill", green, {"miniconda3", "anaconda3", "miniforge3", "mambaforge3", "miniconda", "anaconda", "miniforge", "mambaforge"}},
        {"bubble.left.fill", green, {"wechatprojects"}},
        {"puzzlepiece.fill", gray, {"plugins"}},
    };
    // Keyed by name. A name listed in two groups would keep the later group's symbol, because
    // QHash::insert replaces an existing value.
    QHash<QString, HomeEntrySymbol> symbols;
    for (const SymbolEntries& group : groups) {
        // Each name gets its own copy of the group's symbol and colour, e.g. ".npm" and ".bundle"
        // both map to {"shippingbox.fill", red}.
        for (const char* name : group.names)
            symbols.insert(QString::fromUtf8(name), {QString::fromUtf8(group.iconName), group.iconColor});
    }
    // Moved into the function-local static by its caller.
    return symbols;
}

// Built the same way as the symbols and called once, from the static in homeEntryDescriptions().
QHash<QString, QString> buildDescriptions()
{
    // The two tables are independent. A name may have a description without a symbol: ".flutter"
    // is described as "Flutter Config" but has no symbol, so its row falls back to defaultSymbol
    // ("folder.fill" blue for a folder). Names such as "yarn.lock" appear in both.
    const DescribedEntries groups[] = {
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Local LLM"), {".ollama"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Docker Config"), {".docker"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Docker Runtime"), {".colima", ".orbstack", ".lima"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Local K8s"), {".minikube"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Rust Packages"), {".cargo"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Rust Toolchain"), {".rustup"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Gradle Build"), {".gradle"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Maven Repository"), {".m2"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Ivy Repository"), {".ivy2"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "npm Cache"), {".npm"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "pnpm Cache"), {".pnpm-store", ".pnpm-state"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Yarn Cache"), {".yarn"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Bun Runtime"), {".bun"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Deno Cache"), {".deno"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Build Cache"), {".node-gyp"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Node Data"), {".node"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Node Version"), {".nvm", ".fnm", ".volta"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Version Manager"), {".asdf"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Python Version"), {".pyenv"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Java Version"), {".sdkman"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "iOS Dependencies"), {".cocoapods"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Flutter Config"), {".flutter"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Dart SDK"), {".dart"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Android SDK"), {".android"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "AWS Config"), {".aws"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "K8s Config"), {".kube"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "SSH Keys"), {".ssh"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "GPG Keys"), {".gnupg"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Config Files"), {".config"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "General Cache"), {".cache"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "User Data"), {".local"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Ruby Gems"), {".gem"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Ruby Dependencies"), {".bundle"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "iOS Automation"), {".fastlane"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "RN Tools"), {".expo"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "CMake"), {".cmake"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "C++ Dependencies"), {".conan"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Python Interactive"), {".ipython"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Jupyter"), {".jupyter"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Plot Cache"), {".matplotlib"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Helm"), {".helm"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Terraform"), {".terraform.d"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Vagrant"), {".vagrant.d"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "PuTTY"), {".putty"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Print Config"), {".cups"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "VSCode Config"), {".vscode"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Cursor Config"), {".cursor"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Windsurf"), {".windsurf"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Fleet Editor"), {".fleet"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Claude Config"), {".claude"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Cline Config"), {".cline"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Copilot Config"), {".copilot"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Codeium Config"), {".codeium"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Gemini Config"), {".gemini"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "ChatGPT Config"), {".chatgpt"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "zsh Config"), {".zshrc", ".zshenv", ".zprofile"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "bash Config"), {".bashrc", ".bash_profile"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Shell Config"), {".profile"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Git Config"), {".gitconfig"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Git Ignore"), {".gitignore_global"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "npm Config"), {".npmrc"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Yarn Config"), {".yarnrc"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Vim Config"), {".vimrc", ".vim"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Command History"), {".zsh_history", ".bash_history"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "MySQL History"), {".mysql_history"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Python History"), {".python_history"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Node History"), {".node_repl_history"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Swift Packages"), {".swiftpm"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Hosts Manager"), {".switchhosts"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Proxy Tool"), {".shadowsocksx-ng"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Packet Sniffer"), {".mitmproxy"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Terminal Tool"), {".termora"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "HarmonyOS Dev"), {".harmony", ".ohos"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "HarmonyOS Packages"), {".ohpm"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "HarmonyOS Build"), {".hvigor"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Aliyun CLI"), {".aliyun", ".alibabacloud"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Flutter SDK"), {"flutter"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Python Venvs"), {"venvs", ".virtualenvs", ".venvs", ".envs"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Conda"), {"miniconda3", "anaconda3", "miniforge3", "mambaforge3", "miniconda", "anaconda", "miniforge", "mambaforge"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Android Projects"), {"androidstudioprojects"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "WeChat Projects"), {"wechatprojects", ".wechat_devtools"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "CodeGeeX Projects"), {"codegeexprojects", ".codegeex"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Writerside Projects"), {"writersideprojects", ".writerside"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "API Testing"), {"postman"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Plugins"), {"plugins"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Adobe Cloud Files"), {"creative cloud files"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Dependency Lock"), {"yarn.lock"}},
        {QT_TRANSLATE_NOOP("DeepAnalysis", "Tencent CLI"), {".tencentcloud"}},
    };
    // Later groups overwrite earlier ones for a repeated name, as with the symbols.
    QHash<QString, QString> descriptions;
    for (const DescribedEntries& group : groups) {
        // The stored value is the untranslated English text; translating it is left to whoever
        // displays the row.
        for (const char* name : group.names)
            descriptions.insert(QString::fromUtf8(name), QString::fromUtf8(group.description));
    }
    return descriptions;
}

} // namespace

// Compared against the full lowercase form of each entry name, so "Desktop" and "DESKTOP" are both
// excluded, while a name such as "Desktop Backup" is not.
const QSet<QString>& excludedHomeEntryNames()
{
    // A function-local static is built on the first call and initialized once even when several
    // threads call at the same moment.
    static const QSet<QString> names{
        // The standard user folders.
        QStringLiteral("desktop"), QStringLiteral("documents"), QStringLiteral("downloads"), QStringLiteral("library"),
        QStringLiteral("movies"), QStringLiteral("music"), QStringLiteral("pictures"), QStringLiteral("public"),
        QStringLiteral("applications"), QStringLiteral("sites"),
        // System bookkeeping.
        QStringLiteral(".ds_store"), QStringLiteral(".localized"), QStringLiteral(".cfusertextencoding"),
        QStringLiteral(".trash"), QStringLiteral(".fseventsd"), QStringLiteral(".spotlight-v100"),
        QStringLiteral(".temporaryitems"), QStringLiteral(".vol"), QStringLiteral(".file"),
        QStringLiteral(".hotfiles.btree"), QStringLiteral(".documentrevisions-v100"),
        QStringLiteral(".pkinstallsandboxmanager"), QStringLiteral(".zsh_sessions"),
    };
    // The reference stays valid for the rest of the program, so callers may keep it.
    return names;
}

const QHash<QString, HomeEntrySymbol>& homeEntrySymbols()
{
    // Built once; function-local statics are initialized safely when threads race to them.
    static const QHash<QString, HomeEntrySymbol> symbols = buildSymbols();
    // Like the other tables, this is only read after it is built, so concurrent readers need no
    // lock.
    return symbols;
}

// Same pattern as homeEntrySymbols(): the hash is built on the first call rather than at program
// start.
const QHash<QString, QString>& homeEntryDescriptions()
{
    static const QHash<QString, QString> descriptions = buildDescriptions();
    // The returned reference stays valid until the program ends.
    return descriptions;
}

} // namespace sw
