# Shared build settings and helpers for the engine's libraries.

# Results are defined to the last bit of single-precision arithmetic:
# never contract a*b+c into one rounding, never use fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

# Source paths in error reports read "src/brisk/..." wherever the tree lives.
add_compile_options("-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")

if(BRISK_SANITIZE)
    add_compile_options(-fsanitize=${BRISK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${BRISK_SANITIZE})
    # AngelScript 2.35 lays script variables out on its own stack at 4-byte
    # alignment, its own strings included, and hands their addresses to the
    # engine's functions; x86-64 reads such values without fault.
    if(BRISK_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize=alignment)
    endif()
endif()

# Warnings apply to the project's own code only.
function(brisk_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# One static library per area. Static registration objects (types, tasks,
# codecs, drivers, script bindings) sit in these libraries and nothing
# references them by name, so executables link every brisk library they use
# whole, each exactly once.
#
#   brisk_library(NAME SOURCES ... [DEPS ...] [SYSTEM ...])
#
# DEPS are other brisk libraries; SYSTEM are imported or system libraries.
function(brisk_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SYSTEM" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    brisk_warnings(${name})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM})
    set_property(GLOBAL PROPERTY BRISK_DEPS_${name} ${ARG_DEPS})
endfunction()

# The brisk libraries a set of libraries needs, each once.
function(brisk_closure out)
    set(result "")
    set(pending ${ARGN})
    while(pending)
        list(POP_FRONT pending lib)
        if(NOT lib IN_LIST result)
            list(APPEND result ${lib})
            get_property(deps GLOBAL PROPERTY BRISK_DEPS_${lib})
            list(APPEND pending ${deps})
        endif()
    endwhile()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Links brisk libraries into an executable: their archives whole, once each,
# ahead of the ordinary link line that brings their system libraries.
function(brisk_link target)
    brisk_closure(libs ${ARGN})
    set(archives "")
    foreach(lib IN LISTS libs)
        list(APPEND archives "$<TARGET_FILE:${lib}>")
    endforeach()
    target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
    target_link_libraries(${target} PRIVATE ${libs})
endfunction()
