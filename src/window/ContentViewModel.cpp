/*
 * Implements the window's model: three sessions, one per mode, kept in an array indexed by
 * indexOf, together with the disk space, the refused folders, the cleaning error and the current
 * mode. Each setter stores its value and emits changed() only when the value differs, and session
 * changes reach changed() through queued connections. Background queries start with startWorkItem,
 * capture the model through a QPointer and post their results back with postToMainThread, where a
 * model that is already gone drops them. The selection calls fall back to the current mode's
 * session when they are given none.
 */
#include "window/ContentViewModel.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sw {

const QString ContentViewModel::homeDirectorySectionName = QStringLiteral("Home Directory");
const QString ContentViewModel::installedToolsSectionName = QStringLiteral("Installed Tools");
const QString ContentViewModel::fullDiskAccessSettingsUrl =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");

namespace {

// Maps each mode to its slot in m_sessions. Any value outside the three falls back to slot 0.
std::size_t indexOf(ScanMode mode)
{
    switch (mode) {
    case ScanMode::uninstallApps:
        return 0;
    case ScanMode::safeCleanup:
        return 1;
    case ScanMode::deepAnalysis:
        return 2;
    }
    return 0;
}

// A session that always dies on the main thread, whichever thread lets go of it last. While the
// application object is being torn down, its posted events are destroyed with the event list locked;
// a queued call holding the last reference then lets go of it there, and posting a deferred delete
// from that destructor would wait for the lock for ever, so the session is deleted at once.
std::shared_ptr<ScanModeSession> makeSession(ScanMode mode)
{
    // Outside teardown, the session is deleted by its own thread's event loop, even when a worker
    // thread drops the last reference.
    return std::shared_ptr<ScanModeSession>(new ScanModeSession(mode), [](ScanModeSession* session) {
        if (QCoreApplication::closingDown() && QThread::currentThread() == session->thread())
            delete session;
        else
            session->deleteLater();
    });
}

void printDiskSpaceFailure(const PlatformError& error)
{
    const QByteArray line = QStringLiteral("Failed to load real disk space: %1\n").arg(error.description).toUtf8();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

ContentViewModel::ContentViewModel(std::shared_ptr<const ScannerPort> scanner, std::shared_ptr<const CleanerPort> cleaner,
                                   QObject* parent)
    : QObject(parent),
      m_scanner(scanner ? std::move(scanner) : std::make_shared<const ScannerPort>()),
      m_cleaner(cleaner ? std::move(cleaner) : std::make_shared<const CleanerPort>())
{
    for (ScanMode mode : allScanModes) {
        m_sessions[indexOf(mode)] = makeSession(mode);
        // Always a later turn of the event loop, even for changes made on the main thread.
        connect(m_sessions[indexOf(mode)].get(), &ScanModeSession::changed, this, &ContentViewModel::changed,
                Qt::QueuedConnection);
    }
}

ContentViewModel::~ContentViewModel() = default;

ScanModeSession& ContentViewModel::session(std::optional<ScanMode> mode) const
{
    return *sessionPointer(mode.value_or(m_scanMode));
}

const ContentViewModel::SessionPointer& ContentViewModel::sessionPointer(ScanMode mode) const
{
    return m_sessions[indexOf(mode)];
}

ContentViewModel::SessionPointer ContentViewModel::owningPointer(const ScanModeSession* in) const
{
    if (!in)
        return sessionPointer(m_scanMode);
    // The search compares raw addresses, so a session that belongs to another model yields null,
    // and callers then have nothing to hold.
    const auto found = std::find_if(m_sessions.begin(), m_sessions.end(),
                                    [in](const SessionPointer& session) { return session.get() == in; });
    return found == m_sessions.end() ? nullptr : *found;
}

void ContentViewModel::setCleaningError(std::optional<CleaningError> error)
{
    // An equal value emits nothing, so clearing an error that is already clear does not trigger a
    // refresh.
    if (error == m_cleaningError)
        return;
    m_cleaningError = std::move(error);
    emit changed();
}

void ContentViewModel::setScanMode(ScanMode mode)
{
    if (mode == m_scanMode)
        return;
    m_scanMode = mode;
    emit changed();
}

void ContentViewModel::setFullDiskAccessDeniedFolders(QStringList folders)
{
    // A probe that repeats the same answer leaves the model unchanged and does not redraw the
    // window.
    if (folders == m_fullDiskAccessDeniedFolders)
        return;
    m_fullDiskAccessDeniedFolders = std::move(folders);
    emit changed();
}

void ContentViewModel::setDiskSpace(qint64 total, qint64 free, qint64 used)
{
    if (total == m_totalBytes && free == m_freeBytes && used == m_usedBytes)
        return;
    m_totalBytes = total;
    m_freeBytes = free;
    m_usedBytes = used;
    emit changed();
}

void ContentViewModel::loadIfNeeded(std::optional<ScanMode> mode)
{
    const ScanModeSession& target = session(mode);
    // A session that has loaded, or is still scanning, is left alone, so selecting a mode twice
    // never starts a second scan.
    if (target.hasLoaded() || target.isScanning())
        return;
    scan(target.mode());
}

void ContentViewModel::selectMode(ScanMode mode)
{
    if (mode == m_scanMode)
        return;
    // Queued on the model itself: dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, mode] {
            // This is checked again when the call runs: after two selectMode calls for the same
            // mode in one turn, the first call switches and loads, and the second returns here.
            if (m_scanMode == mode)
                return;
            setScanMode(mode);
            loadIfNeeded(mode);
        },
        Qt::QueuedConnection);
}

void ContentViewModel::refreshFullDiskAccessStatus()
{
    // The scanner is shared into the work item, so it outlives the model while the probe runs off
    // the main thread. The model is held only through self.
    startWorkItem(WorkPriority::utility, [self = QPointer(this), scanner = m_scanner] {
        QStringList denied = scanner->fullDiskAccessDeniedFolders();
        postToMainThread([self, denied = std::move(denied)]() mutable {
            if (self)
                self->setFullDiskAccessDeniedFolders(std::move(denied));
        });
    });
}

void ContentViewModel::refreshDiskSpace()
{
    // Taken here, on the main thread: the services in force now are the ones asked.
    const std::shared_ptr<const Services> services = Context::current();
    startWorkItem(WorkPriority::utility, [self = QPointer(this), services] {
        const Result<VolumeCapacity> capacity = services->fileSystem->volumeCapacity(services->home);
        // On failure nothing is posted, so totalBytes, freeBytes and usedBytes keep their earlier
        // values, which are all 0 before any answer.
        if (!capacity) {
            printDiskSpaceFailure(capacity.error());
            return;
        }
        const qint64 total = capacity->totalBytes;
        const qint64 available = capacity->availableBytes;
        const qint64 difference = total - available;
        // With a total of 500 and 120 available, used is 380. With 600 available against 500, the
        // difference is -100 and used is set to 0.
        const qint64 used = difference < 1 ? 0 : difference;
        postToMainThread([self, total, available, used] {
            if (self)
                self->setDiskSpace(total, available, used);
        });
    });
}

void ContentViewModel::openFullDiskAccessSettings()
{
    // In strict mode, a string that does not parse gives an invalid URL, and then no pane is
    // opened.
    const QUrl url(fullDiskAccessSettingsUrl, QUrl::StrictMode);
    if (!url.isValid())
        return;
    Context::workspace().openSettingsPane(url);
}

void ContentViewModel::revealInFinder(const QStringList& paths)
{
    const FileSystem& fileSystem = Context::fileSystem();
    const QString home = Context::home();
    QStringList hostPaths;
    for (const QString& path : paths) {
        // A leading "~" is resolved against the current context's home before the existence check.
        // Paths that do not exist, or have no host path, are skipped quietly.
        const QString expanded = expandTilde(path, home);
        if (!fileSystem.fileExists(expanded))
            continue;
        const Result<QString> host = fileSystem.hostPath(expanded);
        if (host)
            hostPaths.append(*host);
    }
    // When none of the paths survive, the workspace is not called at all.
    if (!hostPaths.isEmpty())
        Context::workspace().revealFiles(hostPaths);
}

SelectionState ContentViewModel::selectionState(const CategoryItem& row, const ScanModeSession* in) const
{
    // A null session means the current mode's session. The same rule holds for isSelectable and
    // toggleSelection.
    return sw::selectionState(row, in ? *in : session());
}

bool ContentViewModel::isSelectable(const CategoryItem& row, const ScanModeSession* in) const
{
    return sw::isSelectable(row, in ? *in : session());
}

void ContentViewModel::toggleSelection(const CategoryItem& row, ScanModeSession* in)
{
    sw::toggleSelection(row, in ? *in : session());
}

} // namespace sw
