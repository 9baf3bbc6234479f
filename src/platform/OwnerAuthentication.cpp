#include "platform/OwnerAuthentication.h"

#include "base/PamResponses.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw {

namespace {

// ---- Handing work to the main thread -----------------------------------------------------------

// Guards every task's hand-over from the posting thread to the main thread.
std::mutex& handOverLock()
{
    static std::mutex lock;
    return lock;
}

class MainThreadTask final : public QEvent {
public:
    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    explicit MainThreadTask(std::function<void()> task) : QEvent(eventType()), m_task(std::move(task)) {}

    std::function<void()> take() { return std::move(m_task); }

private:
    std::function<void()> m_task;
};

class MainThreadTaskReceiver final : public QObject {
public:
    bool event(QEvent* event) override
    {
        bool isTask = false;
        std::function<void()> task;
        {
            // Nothing of the event is read before the lock that the posting thread released.
            std::lock_guard guard(handOverLock());
            isTask = event->type() == MainThreadTask::eventType();
            if (isTask)
                task = static_cast<MainThreadTask*>(event)->take();
        }
        if (!isTask)
            return QObject::event(event);
        if (task)
            task();
        return true;
    }
};

// The receiver lives on the main thread for the rest of the process.
QObject* mainThreadReceiver()
{
    static QObject* const receiver = [] {
        auto* object = new MainThreadTaskReceiver;
        object->moveToThread(QCoreApplication::instance()->thread());
        return object;
    }();
    return receiver;
}

// ---- Waiting for the main thread ---------------------------------------------------------------

class AnswerSlot {
public:
    // The first answer counts; later ones are ignored.
    void finish(std::optional<QString> answer)
    {
        std::lock_guard guard(m_lock);
        if (m_finished)
            return;
        m_finished = true;
        m_answer = std::move(answer);
        m_changed.notify_all();
    }
    std::optional<QString> wait()
    {
        std::unique_lock guard(m_lock);
        m_changed.wait(guard, [this] { return m_finished; });
        return std::move(m_answer);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_finished = false;
    std::optional<QString> m_answer;
};

// Answers with a cancel if the queued question is dropped without being asked (the event loop
// went away), so the waiting thread is never left behind.
struct PendingQuestion {
    explicit PendingQuestion(std::shared_ptr<AnswerSlot> answerSlot) : slot(std::move(answerSlot)) {}
    ~PendingQuestion() { slot->finish(std::nullopt); }
    PendingQuestion(const PendingQuestion&) = delete;
    PendingQuestion& operator=(const PendingQuestion&) = delete;

    std::shared_ptr<AnswerSlot> slot;
};

// ---- libpam, loaded on first use ------------------------------------------------------------------

struct PamLibrary {
    decltype(&::pam_start_confdir) start = nullptr;
    decltype(&::pam_authenticate) authenticate = nullptr;
    decltype(&::pam_acct_mgmt) accountManagement = nullptr;
    decltype(&::pam_end) end = nullptr;
};

template <typename Function>
bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// libpam is loaded at run time so that a machine without it still runs the program (the check
// then cannot be made). It stays loaded for the life of the process.
const PamLibrary* pamLibrary()
{
    static const std::optional<PamLibrary> loaded = []() -> std::optional<PamLibrary> {
        void* library = ::dlopen("libpam.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return std::nullopt;
        PamLibrary pam;
        if (!resolve(library, "pam_start_confdir", pam.start) || !resolve(library, "pam_authenticate", pam.authenticate)
            || !resolve(library, "pam_acct_mgmt", pam.accountManagement) || !resolve(library, "pam_end", pam.end))
            return std::nullopt;
        return pam;
    }();
    return loaded ? &*loaded : nullptr;
}

// ---- The conversation ---------------------------------------------------------------------------

struct Conversation {
    const OwnerPrompt* prompt;
    QString reason;
    QString fallbackTitle;
};

// A malloc'ed copy of the answer for PAM (which frees it); the UTF-8 buffer is wiped.
char* secretCopy(const QString& answer)
{
    QByteArray bytes = answer.toUtf8();
    char* copy = static_cast<char*>(std::malloc(std::size_t(bytes.size()) + 1));
    if (copy != nullptr) {
        std::memcpy(copy, bytes.constData(), std::size_t(bytes.size()));
        copy[bytes.size()] = '\0';
    }
    ::explicit_bzero(bytes.data(), std::size_t(bytes.size()));
    return copy;
}

std::optional<QString> ask(const Conversation& conversation, const pam_message& message)
{
    if (!*conversation.prompt)
        return std::nullopt;
    OwnerPromptRequest request;
    request.reason = conversation.reason;
    request.fallbackTitle = conversation.fallbackTitle;
    request.message = message.msg != nullptr ? QString::fromUtf8(message.msg) : QString();
    request.expectsAnswer = message.msg_style == PAM_PROMPT_ECHO_OFF || message.msg_style == PAM_PROMPT_ECHO_ON;
    request.echoAnswer = message.msg_style == PAM_PROMPT_ECHO_ON;
    request.isError = message.msg_style == PAM_ERROR_MSG;
    return (*conversation.prompt)(request);
}

int converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    const auto& conversation = *static_cast<const Conversation*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto* replies = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (replies == nullptr)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message& message = *messages[i];
        switch (message.msg_style) {
        case PAM_PROMPT_ECHO_OFF:
        case PAM_PROMPT_ECHO_ON: {
            std::optional<QString> answer = ask(conversation, message);
            if (!answer) {
                freePamResponses(replies, count);
                return PAM_CONV_ERR;
            }
            replies[i].resp = secretCopy(*answer);
            answer->fill(QChar(u'\0'));
            if (replies[i].resp == nullptr) {
                freePamResponses(replies, count);
                return PAM_BUF_ERR;
            }
            break;
        }
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            ask(conversation, message);
            break;
        default:
            freePamResponses(replies, count);
            return PAM_CONV_ERR;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// ---- The checks ---------------------------------------------------------------------------------

bool isRegularFile(const QString& hostPath)
{
    struct stat st {};
    return ::stat(encodeFileName(hostPath).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString currentUserName()
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return QString();
    return QString::fromUtf8(found->pw_name);
}

bool userExists(const QString& name)
{
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    return !name.isEmpty()
        && ::getpwnam_r(name.toUtf8().constData(), &entry, buffer.data(), buffer.size(), &found) == 0
        && found != nullptr;
}

class UnavailableOwnerAuthentication final : public OwnerAuthentication {
public:
    bool canEvaluate() const override { return false; }
    bool evaluate(const QString&, const QString&) const override { return false; }
};

class PamOwnerAuthentication final : public OwnerAuthentication {
public:
    explicit PamOwnerAuthentication(PamOwnerAuthenticationSettings settings) : m_settings(std::move(settings))
    {
        if (m_settings.user.isEmpty())
            m_settings.user = currentUserName();
    }

    bool canEvaluate() const override
    {
        return pamLibrary() != nullptr && hasConfiguration() && userExists(m_settings.user);
    }

    std::optional<QString> ask(const OwnerPromptRequest& request) const override
    {
        return m_settings.prompt ? m_settings.prompt(request) : std::nullopt;
    }

    bool evaluate(const QString& reason, const QString& fallbackTitle) const override
    {
        if (!canEvaluate())
            return false;
        const PamLibrary& pam = *pamLibrary();
        const Conversation conversation{&m_settings.prompt, reason, fallbackTitle};
        const pam_conv callbacks{converse, const_cast<Conversation*>(&conversation)};
        const QByteArray service = m_settings.service.toUtf8();
        const QByteArray user = m_settings.user.toUtf8();
        const QByteArray folder = encodeFileName(m_settings.configurationFolder);
        pam_handle_t* handle = nullptr;
        int status = pam.start(service.constData(), user.constData(), &callbacks,
                               folder.isEmpty() ? nullptr : folder.constData(), &handle);
        if (status == PAM_SUCCESS)
            status = pam.authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
        if (status == PAM_SUCCESS)
            status = pam.accountManagement(handle, PAM_DISALLOW_NULL_AUTHTOK);
        if (handle != nullptr)
            pam.end(handle, status);
        return status == PAM_SUCCESS;
    }

private:
    bool hasConfiguration() const
    {
        if (m_settings.service.isEmpty() || m_settings.service.contains(u'/'))
            return false;
        if (!m_settings.configurationFolder.isEmpty())
            return isRegularFile(appendingPathComponent(m_settings.configurationFolder, m_settings.service));
        return isRegularFile(QStringLiteral("/etc/pam.d/") + m_settings.service)
            || isRegularFile(QStringLiteral("/usr/lib/pam.d/") + m_settings.service);
    }

    PamOwnerAuthenticationSettings m_settings;
};

} // namespace

std::optional<QString> OwnerAuthentication::ask(const OwnerPromptRequest&) const
{
    return std::nullopt;
}

void postToMainThreadSynchronized(std::function<void()> task)
{
    if (QCoreApplication::instance() == nullptr)
        return;
    MainThreadTask* event = nullptr;
    {
        std::lock_guard guard(handOverLock());
        event = new MainThreadTask(std::move(task));
    }
    QCoreApplication::postEvent(mainThreadReceiver(), event);
}

OwnerPrompt onMainThread(OwnerPrompt prompt)
{
    return [prompt = std::move(prompt)](const OwnerPromptRequest& request) -> std::optional<QString> {
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr || QThread::currentThread() == application->thread())
            return prompt ? prompt(request) : std::nullopt;
        if (!request.expectsAnswer) {
            if (prompt)
                postToMainThreadSynchronized([prompt, request] { prompt(request); });
            return std::nullopt;
        }
        auto slot = std::make_shared<AnswerSlot>();
        auto pending = std::make_shared<PendingQuestion>(slot);
        postToMainThreadSynchronized([pending, prompt, request] {
            pending->slot->finish(prompt ? prompt(request) : std::nullopt);
        });
        pending.reset();
        return slot->wait();
    };
}

std::shared_ptr<const OwnerAuthentication> makeUnavailableOwnerAuthentication()
{
    return std::make_shared<UnavailableOwnerAuthentication>();
}

std::shared_ptr<const OwnerAuthentication> makePamOwnerAuthentication(PamOwnerAuthenticationSettings settings)
{
    return std::make_shared<PamOwnerAuthentication>(std::move(settings));
}

} // namespace sw
