#include "helper/HelperOptions.h"

#include <string_view>

namespace sw::helper {

std::optional<HelperOptions> parseHelperOptions(int argc, const char* const* argv, std::string& error)
{
    struct Setting {
        std::string_view name;
        std::string HelperOptions::*field;
    };
    static constexpr Setting settings[] = {
        {"--socket", &HelperOptions::socketPath},
        {"--root", &HelperOptions::root},
        {"--log-tool", &HelperOptions::logTool},
    };

    HelperOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const Setting* matched = nullptr;
        std::optional<std::string_view> value;
        for (const Setting& setting : settings) {
            if (argument == setting.name) {
                matched = &setting;
                if (i + 1 < argc)
                    value = argv[++i];
            } else if (argument.starts_with(setting.name) && argument.size() > setting.name.size()
                       && argument[setting.name.size()] == '=') {
                matched = &setting;
                value = argument.substr(setting.name.size() + 1);
            }
            if (matched)
                break;
        }
        if (matched == nullptr) {
            error = "unknown option: " + std::string(argument);
            return std::nullopt;
        }
        if (!value || value->empty() || value->front() != '/') {
            error = std::string(matched->name) + " needs an absolute path";
            return std::nullopt;
        }
        options.*(matched->field) = std::string(*value);
    }
    return options;
}

} // namespace sw::helper
