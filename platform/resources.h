// Read-only byte blocks compiled into the executable, found by type and name.
// They stay valid for the whole run. The table comes from a library made with
// tunecrate_resources() in CMake; each executable links one.
#pragma once
#include <cstdint>

struct EmbeddedResource {
    const char* type;
    const char* name;
    const uint8_t* data;
    uint32_t size;
};

// Provided by the linked resource table.
extern const uint32_t EmbeddedResourceCount;
EmbeddedResource EmbeddedResourceAt(uint32_t index);

// True and the block's bytes and size when a resource of that type and name
// exists (names and types compare exactly).
bool FindEmbeddedResource(const char* type, const char* name, const uint8_t** data, uint32_t* size);
