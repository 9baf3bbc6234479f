// Writes a fresh demo tree for the application to look at:
//   sweepwright_demo_tree ROOT [HOME]     (HOME defaults to /Users/demo)
#include "support/demo/DemoTree.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // The offscreen platform lets the icons be painted with no display attached; it has to be set
    // before the QGuiApplication is built, and the overwrite flag replaces any platform already
    // chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Only ROOT and an optional HOME are accepted, so the argument list holds two or three entries
    // including the program name; anything else is a usage error with status 2.
    if (arguments.size() < 2 || arguments.size() > 3) {
        std::fprintf(stderr, "usage: sweepwright_demo_tree ROOT [HOME]\n");
        return 2;
    }
    const QString root = arguments.at(1);
    const QString home = arguments.size() > 2 ? arguments.at(2) : QStringLiteral("/Users/demo");
    // An existing root is removed first so that each run starts from an empty folder; if it cannot
    // be removed, the program stops with status 1 instead of writing over what is left.
    if (QDir(root).exists() && !QDir(root).removeRecursively()) {
        std::fprintf(stderr, "cannot clear %s\n", qPrintable(root));
        return 1;
    }
    sw::test::MacTree tree(home, root);
    sw::test::writeDemoTree(tree);
    std::printf("demo tree written to %s (home %s)\n", qPrintable(tree.rootFolder()), qPrintable(home));
    return 0;
}
