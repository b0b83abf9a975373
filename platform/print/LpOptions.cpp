// The options lpoptions files give a queue (see LpOptions.h).
#include "platform/print/LpOptions.h"

#include <cstdlib>
#include <cups/cups.h>
#include <strings.h>

namespace orv {

std::vector<std::pair<std::string, std::string>> LpOptions(const std::string& queue, const std::string& instance)
{
    std::vector<std::string> files;
    const char* root = std::getenv("CUPS_SERVERROOT");
    files.push_back(std::string(root ? root : "/etc/cups") + "/lpoptions");
    if (const char* home = std::getenv("HOME"))
        files.push_back(std::string(home) + "/.cups/lpoptions");
    // An instance starts from its queue's options and adds its own.
    std::vector<std::string> names = {queue};
    if (!instance.empty())
        names.push_back(queue + "/" + instance);
    std::vector<std::pair<std::string, std::string>> options;
    for (const std::string& file : files) {
        cups_file_t* in = cupsFileOpen(file.c_str(), "r");
        if (!in)
            continue;
        char line[8192];
        char* value = nullptr;
        int number = 0;
        while (cupsFileGetConf(in, line, sizeof line, &value, &number)) {
            if (!value || (strcasecmp(line, "dest") != 0 && strcasecmp(line, "default") != 0))
                continue;
            const std::string rest = value;
            const std::size_t end = rest.find_first_of(" \t");
            const std::string name = rest.substr(0, end);
            bool ours = false;
            for (const std::string& n : names)
                ours = ours || strcasecmp(n.c_str(), name.c_str()) == 0;
            if (!ours || end == std::string::npos)
                continue;
            cups_option_t* parsed = nullptr;
            const int count = cupsParseOptions(rest.c_str() + end, 0, &parsed);
            for (int i = 0; i < count; ++i)
                options.emplace_back(parsed[i].name, parsed[i].value);
            cupsFreeOptions(count, parsed);
        }
        cupsFileClose(in);
    }
    return options;
}

} // namespace orv
