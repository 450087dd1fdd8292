# tunecrate_embed(<asm> <symbol> <file> [<symbol> <file> ...])
# Writes an assembler source that carries each file's bytes between the C symbols
# <symbol> and <symbol>_end (read-only, 16-byte aligned), and makes objects built from
# it depend on the files.
function(tunecrate_embed asm)
  set(args ${ARGN})
  set(text "  .section .rodata\n")
  set(files "")
  while(args)
    list(POP_FRONT args sym file)
    list(APPEND files "${file}")
    string(APPEND text "  .balign 16\n  .global ${sym}\n${sym}:\n  .incbin \"${file}\"\n"
      "  .global ${sym}_end\n${sym}_end:\n  .byte 0\n")
  endwhile()
  string(APPEND text "  .section .note.GNU-stack,\"\",%progbits\n")
  file(GENERATE OUTPUT "${asm}" CONTENT "${text}")
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${files}")
endfunction()

# tunecrate_resources(<library> <type> <name> <file> [<type> <name> <file> ...])
# Builds a static library holding the files' bytes and the table that
# FindEmbeddedResource searches. Each executable links exactly one such library.
function(tunecrate_resources library)
  set(args ${ARGN})
  list(LENGTH args count)
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/${library}_data.S")
  set(table "${CMAKE_CURRENT_BINARY_DIR}/${library}_table.cpp")
  set(blobs "")
  set(decls "")
  set(rows "")
  set(index 0)
  while(args)
    list(POP_FRONT args type name file)
    get_filename_component(file "${file}" ABSOLUTE)
    set(sym "tunecrate_res_${library}_${index}")
    list(APPEND blobs ${sym} "${file}")
    string(APPEND decls "extern \"C\" const uint8_t ${sym}[];\nextern \"C\" const uint8_t ${sym}_end[];\n")
    string(APPEND rows "    {\"${type}\", \"${name}\", ${sym}, 0, ${sym}_end},\n")
    math(EXPR index "${index} + 1")
  endwhile()
  tunecrate_embed("${asm}" ${blobs})
  file(GENERATE OUTPUT "${table}" CONTENT
"#include \"resources.h\"\n${decls}
namespace {
struct Row { const char* type; const char* name; const uint8_t* begin; int pad; const uint8_t* end; };
const Row Rows[] = {\n${rows}    {nullptr, nullptr, nullptr, 0, nullptr}};
}  // namespace
const uint32_t EmbeddedResourceCount = sizeof(Rows) / sizeof(Rows[0]) - 1;
EmbeddedResource EmbeddedResourceAt(uint32_t i) {
    return {Rows[i].type, Rows[i].name, Rows[i].begin, static_cast<uint32_t>(Rows[i].end - Rows[i].begin)};
}
")
  # The lookup is compiled into each table's library so that it always links
  # after the engine code that calls it.
  add_library(${library} STATIC "${asm}" "${table}" "${PROJECT_SOURCE_DIR}/platform/resources.cpp")
  target_include_directories(${library} PUBLIC "${PROJECT_SOURCE_DIR}/platform")
endfunction()
