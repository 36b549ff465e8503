// kettle-tool built without sound (KETTLE_PLAYER=OFF, as in the sanitizer
// builds): play says so.
#include <iostream>

#include "tools/Commands.h"
#include "tools/play/PlayHelp.h"

namespace kettle::tool {

int playCommand(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << "usage: kettle-tool play [--song FILE] ... (this build has no sound)\n" << playHelp;
            return exitSuccess;
        }
    }
    std::cerr << "kettle-tool: this kettle-tool was built without sound; play is not available\n";
    return exitFailure;
}

}  // namespace kettle::tool
