#pragma once

// Stand-ins for the service registry and the owner prompt, answered from fields that tests set.

#include "platform/OwnerAuthentication.h"
#include "platform/ServiceRegistry.h"

#include <QStringList>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace sw::test {

// A registry whose status is a field; registering and unregistering return at once with the
// planted error (if any) and move the status to the planted after-state. Thread-safe.
class FakeServiceRegistry final : public ServiceRegistry {
public:
    mutable std::atomic<ServiceStatus> current{ServiceStatus::notRegistered};
    std::atomic<ServiceStatus> afterRegister{ServiceStatus::enabled};
    std::atomic<ServiceStatus> afterUnregister{ServiceStatus::notRegistered};
    mutable std::atomic<int> registrations{0};
    mutable std::atomic<int> unregistrations{0};

    void failRegistration(std::optional<PlatformError> error) { set(m_registerError, std::move(error)); }
    void failUnregistration(std::optional<PlatformError> error) { set(m_unregisterError, std::move(error)); }

    ServiceStatus status() const override { return current.load(); }
    std::optional<PlatformError> registerService() const override
    {
        ++registrations;
        current = afterRegister.load();
        return get(m_registerError);
    }
    std::optional<PlatformError> unregisterService() const override
    {
        ++unregistrations;
        current = afterUnregister.load();
        return get(m_unregisterError);
    }
    void openLoginItemsSettings() const override { recordLoginItemsSettingsRequest(); }

private:
    void set(std::optional<PlatformError>& slot, std::optional<PlatformError> error)
    {
        std::lock_guard guard(m_lock);
        slot = std::move(error);
    }
    std::optional<PlatformError> get(const std::optional<PlatformError>& slot) const
    {
        std::lock_guard guard(m_lock);
        return slot;
    }

    mutable std::mutex m_lock;
    std::optional<PlatformError> m_registerError;
    std::optional<PlatformError> m_unregisterError;
};

// An owner prompt whose questions are answered with the queued answers in turn, then with
// `answer` (nothing: cancel); each question and notice is recorded with its reason.
class FakeOwnerAuthentication final : public OwnerAuthentication {
public:
    void setAnswer(std::optional<QString> answer)
    {
        std::lock_guard guard(m_lock);
        m_answer = std::move(answer);
    }
    // Answers for the next questions, before `answer`.
    void queueAnswers(std::initializer_list<std::optional<QString>> answers)
    {
        std::lock_guard guard(m_lock);
        m_queued.insert(m_queued.end(), answers.begin(), answers.end());
    }
    std::optional<QString> ask(const OwnerPromptRequest& request) const override
    {
        std::lock_guard guard(m_lock);
        m_asked.push_back(request);
        if (!request.expectsAnswer)
            return std::nullopt;
        m_reasons.append(request.reason);
        m_fallbackTitles.append(request.fallbackTitle);
        std::optional<QString> answer = m_answer;
        if (!m_queued.empty()) {
            answer = m_queued.front();
            m_queued.pop_front();
        }
        return answer;
    }
    // Every question and notice ask() was given.
    std::vector<OwnerPromptRequest> asked() const
    {
        std::lock_guard guard(m_lock);
        return m_asked;
    }

    QStringList reasons() const
    {
        std::lock_guard guard(m_lock);
        return m_reasons;
    }
    QStringList fallbackTitles() const
    {
        std::lock_guard guard(m_lock);
        return m_fallbackTitles;
    }

private:
    mutable std::mutex m_lock;
    mutable QStringList m_reasons;
    mutable QStringList m_fallbackTitles;
    std::optional<QString> m_answer = QStringLiteral("correct horse");
    mutable std::deque<std::optional<QString>> m_queued;
    mutable std::vector<OwnerPromptRequest> m_asked;
};

} // namespace sw::test
