#pragma once

#include <string>
#include <vector>

namespace korvel {

// What korvel's command line asks for. Its one argument is a patch to open, as a file manager's
// "Open with" gives it; "--" before it lets its name begin with "-". korvel takes no options.
struct StartRequest {
    std::string patch; // as given, or empty when the window starts without one
    std::string error; // what the user is told when the line holds anything else; then no patch
};

// The request of the arguments that follow the program's name.
StartRequest startRequest(const std::vector<std::string> &args);

} // namespace korvel
