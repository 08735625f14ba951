#include "host/os/process.h"

namespace orvanel::os {
namespace {

// Quotes one argument so that the Windows argument parser gives it back unchanged:
// backslashes are literal except before a double quote, where they pair up.
std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

}  // namespace

std::string WindowsCommandLine(const std::string& executable, const std::vector<std::string>& arguments) {
    // A Windows path cannot hold a double quote, and the executable's name is taken up to
    // the closing quote without backslash rules.
    std::string line = "\"" + executable + "\"";
    for (const auto& argument : arguments) {
        line.push_back(' ');
        line += QuoteArgument(argument);
    }
    return line;
}

}  // namespace orvanel::os
