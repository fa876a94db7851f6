# Shared compile settings for every target of the project.

# The sanitizer build instruments every target alike (a mix of instrumented and plain
# objects of the project hides errors). Undefined behaviour stops the process, so a test
# that meets it fails instead of printing a line nobody reads.
# The fuzz build adds libFuzzer's coverage to every library it links.
macro(sabrevane_sanitizers)
  if(SABREVANE_SANITIZE OR SABREVANE_FUZZ)
    set(SABREVANE_SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
    add_compile_options(${SABREVANE_SANITIZER_FLAGS} -fno-omit-frame-pointer)
    add_link_options(${SABREVANE_SANITIZER_FLAGS})
  endif()
  if(SABREVANE_FUZZ)
    # clang 14 fails to emit its check of calls through function pointers in coroutines
    # that also carry libFuzzer's coverage ("cannot represent a difference across sections").
    add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize=function)
  endif()
endmacro()

function(sabrevane_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
                                           -Wnon-virtual-dtor -Wno-missing-field-initializers)
  if(SABREVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# sabrevane_library(name SOURCES ... LINKS ...): one static library per source folder.
function(sabrevane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  sabrevane_target_defaults(${name})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
endfunction()
