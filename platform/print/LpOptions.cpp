// The options lpoptions files give a queue (see LpOptions.h).
#include "platform/print/LpOptions.h"

#include <cstdlib>
#include <cups/cups.h>
#include <strings.h>

namespace orv {

std::vector<std::string> LpOptionsFiles()
{
    const char* root = std::getenv("CUPS_SERVERROOT");
    std::vector<std::string> files = {std::string(root ? root : "/etc/cups") + "/lpoptions"};
    if (const char* home = std::getenv("HOME"))
        files.push_back(std::string(home) + "/.cups/lpoptions");
    return files;
}

std::vector<LpOptionsLine> ReadLpOptions(const std::string& path)
{
    std::vector<LpOptionsLine> lines;
    cups_file_t* in = cupsFileOpen(path.c_str(), "r");
    if (!in)
        return lines;
    char line[8192];
    char* value = nullptr;
    int number = 0;
    while (cupsFileGetConf(in, line, sizeof line, &value, &number)) {
        const bool isDefault = strcasecmp(line, "default") == 0;
        if (value && (isDefault || strcasecmp(line, "dest") == 0))
            lines.push_back({isDefault, value});
    }
    cupsFileClose(in);
    return lines;
}

std::vector<std::pair<std::string, std::string>> LpOptions(const std::string& queue, const std::string& instance)
{
    // An instance starts from its queue's options and adds its own.
    std::vector<std::string> names = {queue};
    if (!instance.empty())
        names.push_back(queue + "/" + instance);
    std::vector<std::pair<std::string, std::string>> options;
    for (const std::string& file : LpOptionsFiles()) {
        for (const LpOptionsLine& line : ReadLpOptions(file)) {
            const std::size_t end = line.rest.find_first_of(" \t");
            const std::string name = line.rest.substr(0, end);
            bool ours = false;
            for (const std::string& n : names)
                ours = ours || strcasecmp(n.c_str(), name.c_str()) == 0;
            if (!ours || end == std::string::npos)
                continue;
            cups_option_t* parsed = nullptr;
            const int count = cupsParseOptions(line.rest.c_str() + end, 0, &parsed);
            for (int i = 0; i < count; ++i)
                options.emplace_back(parsed[i].name, parsed[i].value);
            cupsFreeOptions(count, parsed);
        }
    }
    return options;
}

} // namespace orv
