#include "resources.h"

#include <cstring>

bool FindEmbeddedResource(const char* type, const char* name, const uint8_t** data, uint32_t* size) {
    if (type == nullptr || name == nullptr) return false;
    for (uint32_t i = 0; i < EmbeddedResourceCount; ++i) {
        EmbeddedResource r = EmbeddedResourceAt(i);
        if (std::strcmp(r.type, type) == 0 && std::strcmp(r.name, name) == 0) {
            *data = r.data;
            *size = r.size;
            return true;
        }
    }
    return false;
}
