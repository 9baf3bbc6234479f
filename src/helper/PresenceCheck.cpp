#include "helper/PresenceCheck.h"

#include "base/PamResponses.h"
#include "helper/SystemCall.h"
#include "helper/protocol/HelperProtocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <security/pam_appl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sw::helper {

namespace {

// The longest message of a module that is relayed; longer ones are cut.
constexpr std::size_t longestMessage = 4096;

struct Relay {
    int connection = -1;
    std::chrono::steady_clock::time_point deadline;
    bool disconnected = false;
    std::string record; // the receive buffer: it held an answer, so it is wiped after each use
};

std::optional<protocol::PromptStyle> styleOf(int pamStyle)
{
    switch (pamStyle) {
    case PAM_PROMPT_ECHO_OFF:
        return protocol::PromptStyle::hiddenQuestion;
    case PAM_PROMPT_ECHO_ON:
        return protocol::PromptStyle::visibleQuestion;
    case PAM_ERROR_MSG:
        return protocol::PromptStyle::error;
    case PAM_TEXT_INFO:
        return protocol::PromptStyle::information;
    default:
        return std::nullopt;
    }
}

// Sends `message` and, for a question, reads its answer into `*response`: a copy of its own that
// PAM frees (and wipes), made straight from the received record, which is wiped at once. Not
// PAM_SUCCESS when the check must end: the person cancelled, the time ran out, the answer is no
// password PAM can take (a NUL byte in it, or longer than PAM_MAX_RESP_SIZE), memory ran out, or
// the connection failed (then `relay.disconnected`).
int relayMessage(Relay& relay, const pam_message& message, protocol::PromptStyle style, char** response)
{
    protocol::Prompt prompt{style, message.msg != nullptr ? std::string(message.msg) : std::string()};
    if (prompt.text.size() > longestMessage)
        prompt.text.resize(longestMessage);
    const std::optional<std::string> record = protocol::encodePrompt(prompt);
    if (!record || !protocol::sendRecord(relay.connection, *record)) {
        relay.disconnected = true;
        return PAM_CONV_ERR;
    }
    if (!prompt.expectsAnswer())
        return PAM_SUCCESS;
    const protocol::ReceiveResult received =
        protocol::receiveRecord(relay.connection, relay.record, millisecondsUntil(relay.deadline));
    if (received == protocol::ReceiveResult::timedOut)
        return PAM_CONV_ERR;
    std::optional<protocol::Answer> answer;
    if (received == protocol::ReceiveResult::record)
        answer = protocol::decodeAnswer(relay.record);
    int status = PAM_SUCCESS;
    if (!answer) {
        relay.disconnected = true;
        status = PAM_CONV_ERR;
    } else if (!answer->text || answer->text->size() > PAM_MAX_RESP_SIZE
               || answer->text->find('\0') != std::string_view::npos) {
        status = PAM_CONV_ERR;
    } else if (char* copy = static_cast<char*>(std::malloc(answer->text->size() + 1)); copy != nullptr) {
        std::memcpy(copy, answer->text->data(), answer->text->size());
        copy[answer->text->size()] = '\0';
        *response = copy;
    } else {
        status = PAM_BUF_ERR;
    }
    wipeRecord(relay.record);
    return status;
}

int converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    Relay& relay = *static_cast<Relay*>(data);
    if (count <= 0 || count > PAM_MAX_NUM_MSG || relay.disconnected)
        return PAM_CONV_ERR;
    auto* replies = static_cast<pam_response*>(std::calloc(std::size_t(count), sizeof(pam_response)));
    if (replies == nullptr)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const std::optional<protocol::PromptStyle> style = styleOf(messages[i]->msg_style);
        const int status =
            style ? relayMessage(relay, *messages[i], *style, &replies[i].resp) : PAM_CONV_ERR;
        if (status != PAM_SUCCESS) {
            freePamResponses(replies, count);
            return status;
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// Whether the handle's user is still `user`.
bool isUser(pam_handle_t* handle, const std::string& user)
{
    const void* item = nullptr;
    return ::pam_get_item(handle, PAM_USER, &item) == PAM_SUCCESS && item != nullptr
        && user == static_cast<const char*>(item);
}

bool isRegularFile(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool hasConfiguration(const PresenceSettings& settings)
{
    if (settings.service.empty() || settings.service.find('/') != std::string::npos)
        return false;
    if (!settings.configurationFolder.empty())
        return isRegularFile(settings.configurationFolder + "/" + settings.service);
    return isRegularFile("/etc/pam.d/" + settings.service) || isRegularFile("/usr/lib/pam.d/" + settings.service);
}

// Who this process is: its real, effective and saved user and group ids and its groups.
struct Identity {
    uid_t uids[3] = {};
    gid_t gids[3] = {};
    std::vector<gid_t> groups;

    bool operator==(const Identity&) const = default;
};

std::optional<Identity> currentIdentity()
{
    Identity identity;
    if (::getresuid(&identity.uids[0], &identity.uids[1], &identity.uids[2]) != 0
        || ::getresgid(&identity.gids[0], &identity.gids[1], &identity.gids[2]) != 0)
        return std::nullopt;
    const int count = ::getgroups(0, nullptr);
    if (count < 0)
        return std::nullopt;
    identity.groups.resize(std::size_t(count));
    if (::getgroups(count, identity.groups.data()) != count)
        return std::nullopt;
    std::sort(identity.groups.begin(), identity.groups.end());
    return identity;
}

} // namespace

PresenceOutcome checkPresence(int connection, const std::string& user, const PresenceSettings& settings)
{
    const std::optional<Identity> identity = currentIdentity();
    if (user.empty() || !identity || !hasConfiguration(settings))
        return PresenceOutcome::refused;
    Relay relay;
    relay.connection = connection;
    relay.deadline = std::chrono::steady_clock::now() + settings.conversationTimeout;
    const pam_conv callbacks{converse, &relay};
    pam_handle_t* handle = nullptr;
    int status = ::pam_start_confdir(settings.service.c_str(), user.c_str(), &callbacks,
                                     settings.configurationFolder.empty() ? nullptr : settings.configurationFolder.c_str(),
                                     &handle);
    if (status == PAM_SUCCESS)
        status = ::pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    if (status == PAM_SUCCESS)
        status = ::pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
    // A module may change the user the check is about; what passed must be the caller's account.
    if (status == PAM_SUCCESS && !isUser(handle, user))
        status = PAM_USER_UNKNOWN;
    // Nor may a module have changed who this process is: a check that did is no proof.
    if (status == PAM_SUCCESS && currentIdentity() != identity)
        status = PAM_SYSTEM_ERR;
    // Ends the handle at once: PAM wipes the password it kept as an item.
    if (handle != nullptr)
        ::pam_end(handle, status);
    wipeRecord(relay.record);
    if (relay.disconnected)
        return PresenceOutcome::disconnected;
    return status == PAM_SUCCESS ? PresenceOutcome::proven : PresenceOutcome::refused;
}

int runPresenceCheck(int channel, const std::string& user, const PresenceSettings& settings)
{
    const bool proven = checkPresence(channel, user, settings) == PresenceOutcome::proven;
    const std::optional<std::string> outcome = protocol::encodeReply(protocol::Reply{proven, std::nullopt});
    return outcome && protocol::sendRecord(channel, *outcome) && proven ? 0 : 1;
}

} // namespace sw::helper
