/*
 * Runs owner prompts on the application's main thread for callers on any thread.
 * postToMainThreadSynchronized wraps a task in a custom event, built under one shared mutex, and
 * posts it to a receiver living on the main thread, which takes the task out under the same mutex
 * and runs it afterwards. onMainThread builds on that: a question posts a task that fills an
 * AnswerSlot while the caller blocks in wait(), and PendingQuestion turns a task destroyed unrun
 * into a cancel.
 */
#include "platform/OwnerAuthentication.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <condition_variable>
#include <mutex>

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

    // Moves the task out of the event so the receiver can run it after releasing the hand-over
    // lock.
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
        // The task runs outside the lock: a task that posts another task takes the same
        // non-recursive mutex and would otherwise deadlock.
        if (task)
            task();
        return true;
    }
};

// The receiver lives on the main thread for the rest of the process.
QObject* mainThreadReceiver()
{
    // Created once, on the first calling thread, then moved to the application's thread so posted
    // events are delivered there; it is never deleted, and callers reach it only after checking
    // that an application object exists.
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
        // The predicate covers spurious wake-ups and a finish() that came before wait().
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
    // Runs when the last owner, the queued task, is destroyed: after it ran, where finish()
    // ignores this cancel, or when the event is dropped unrun.
    ~PendingQuestion() { slot->finish(std::nullopt); }
    PendingQuestion(const PendingQuestion&) = delete;
    PendingQuestion& operator=(const PendingQuestion&) = delete;

    std::shared_ptr<AnswerSlot> slot;
};

class PromptingOwnerAuthentication final : public OwnerAuthentication {
public:
    explicit PromptingOwnerAuthentication(OwnerPrompt prompt) : m_prompt(std::move(prompt)) {}

    std::optional<QString> ask(const OwnerPromptRequest& request) const override
    {
        return m_prompt ? m_prompt(request) : std::nullopt;
    }

private:
    OwnerPrompt m_prompt;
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
        // Built under the lock so the receiver, reading it under the same lock, sees the task
        // fully written.
        event = new MainThreadTask(std::move(task));
    }
    QCoreApplication::postEvent(mainThreadReceiver(), event);
}

OwnerPrompt onMainThread(OwnerPrompt prompt)
{
    return [prompt = std::move(prompt)](const OwnerPromptRequest& request) -> std::optional<QString> {
        QCoreApplication* application = QCoreApplication::instance();
        // On the main thread, posting and then waiting would block the thread that has to run the
        // task, so the prompt is called directly.
        if (application == nullptr || QThread::currentThread() == application->thread())
            return prompt ? prompt(request) : std::nullopt;
        if (!request.expectsAnswer) {
            if (prompt)
                postToMainThreadSynchronized([prompt, request] { prompt(request); });
            return std::nullopt;
        }
        auto slot = std::make_shared<AnswerSlot>();
        // Shared because std::function needs copyable captures and PendingQuestion cannot be
        // copied.
        auto pending = std::make_shared<PendingQuestion>(slot);
        postToMainThreadSynchronized([pending, prompt, request] {
            pending->slot->finish(prompt ? prompt(request) : std::nullopt);
        });
        // Drops this call's reference so the queued task holds the last one; otherwise a dropped
        // event would leave the slot unfinished and wait() would never return.
        pending.reset();
        return slot->wait();
    };
}

std::shared_ptr<const OwnerAuthentication> makeUnavailableOwnerAuthentication()
{
    return std::make_shared<OwnerAuthentication>();
}

std::shared_ptr<const OwnerAuthentication> makePromptingOwnerAuthentication(OwnerPrompt prompt)
{
    return std::make_shared<PromptingOwnerAuthentication>(std::move(prompt));
}

} // namespace sw
