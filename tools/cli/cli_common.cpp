#include "cli.h"

Song* LoadModuleArgument(const std::string&, int, std::string* error) {
    if (error) *error = "loading is not available yet";
    return nullptr;
}
