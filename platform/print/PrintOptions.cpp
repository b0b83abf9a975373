// The options a print job carries (see PrintOptions.h).
#include "platform/print/PrintOptions.h"

#include <algorithm>
#include <cctype>

namespace orv {

namespace {

bool SameName(const std::string& a, const std::string& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

constexpr const char* kPaperNames[] = {"media", "media-col", "PageSize", "PageRegion"};

bool IsPaper(const std::string& name)
{
    for (const char* paper : kPaperNames) {
        if (SameName(name, paper))
            return true;
    }
    return false;
}

} // namespace

bool NamesPaper(const std::vector<std::pair<std::string, std::string>>& options)
{
    for (const auto& option : options) {
        if (IsPaper(option.first))
            return true;
    }
    return false;
}

std::vector<std::pair<std::string, std::string>>
PrintOptions(const std::vector<std::pair<std::string, std::string>>& queueDefaults, const PrintSettings& settings,
             bool userNamedPaper)
{
    std::vector<std::pair<std::string, std::string>> chosen;
    if (!userNamedPaper)
        chosen.emplace_back("media", kStatementMedia);
    if (settings.copies > 0)
        chosen.emplace_back("copies", std::to_string(settings.copies));
    if (settings.collate) {
        chosen.emplace_back("multiple-document-handling", *settings.collate ? "separate-documents-collated-copies"
                                                                            : "separate-documents-uncollated-copies");
        chosen.emplace_back("collate", *settings.collate ? "true" : "false");
    }
    switch (settings.sides) {
    case Sides::QueueDefault:
        break;
    case Sides::OneSided:
        chosen.emplace_back("sides", "one-sided");
        break;
    case Sides::TwoSidedLongEdge:
        chosen.emplace_back("sides", "two-sided-long-edge");
        break;
    case Sides::TwoSidedShortEdge:
        chosen.emplace_back("sides", "two-sided-short-edge");
        break;
    }
    // A choice replaces the default of the same name (CUPS ignores the case
    // of option names) and of the driver's own names for the same thing.
    const auto overridden = [&](const std::string& name) {
        for (const auto& option : chosen) {
            if (SameName(option.first, name) || (option.first == "sides" && SameName(name, "Duplex")) ||
                (option.first == "media" && IsPaper(name)))
                return true;
        }
        return false;
    };
    std::vector<std::pair<std::string, std::string>> options;
    for (const auto& option : queueDefaults) {
        if (!overridden(option.first))
            options.push_back(option);
    }
    options.insert(options.end(), chosen.begin(), chosen.end());
    return options;
}
} // namespace orv
