# Shared build settings and helpers for the engine's libraries.

# Results are defined to the last bit of single-precision arithmetic:
# never contract a*b+c into one rounding, never use fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math)

# Source paths in error reports read "src/brisk/..." wherever the tree lives;
# ccache hands the compiler paths relative to the build directory, which the
# second map strips likewise.
add_compile_options("-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
file(RELATIVE_PATH brisk_source_from_build ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" brisk_source_from_build "${brisk_source_from_build}")
if(brisk_source_from_build)
    add_compile_options("-fmacro-prefix-map=${brisk_source_from_build}/=")
endif()

# A fuzz build instruments every library and fuzz target for libFuzzer's
# coverage and runs under AddressSanitizer and UndefinedBehaviorSanitizer;
# only the fuzz targets link libFuzzer itself. The tests of such a build
# (the test command's sanitizer build is one) are left without coverage.
if(BRISK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "BRISK_FUZZ needs clang and its libFuzzer (tools/fuzz configures clang-16)")
    endif()
    set(BRISK_FUZZ_OPTIONS -fsanitize=fuzzer-no-link)
    if(NOT BRISK_SANITIZE)
        set(BRISK_SANITIZE address,undefined)
    endif()
endif()

# The build type "Check", for the sanitizer builds of the test command:
# light optimisation, line tables for the reports, and every assertion.
# (Configuring for a build type of its own leaves its flags empty in the
# cache.)
foreach(lang C CXX)
    if(NOT CMAKE_${lang}_FLAGS_CHECK)
        set(CMAKE_${lang}_FLAGS_CHECK "-O1 -g1" CACHE STRING "${lang} flags of the build type Check" FORCE)
    endif()
endforeach()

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

# One static library per area.
#
#   brisk_library(NAME [PLATFORM] SOURCES ... [DEPS ...] [SYSTEM ...])
#
# SOURCES lists the library's headers as well as its sources: the layering
# check (tools/check-layering) knows a header's library from these lists.
# DEPS are the brisk libraries whose headers it may include, directly or
# through theirs; SYSTEM are imported or system libraries. Only a PLATFORM
# library may include SDL, OpenGL, PortAudio or PortMidi headers.
#
# Static registration objects (types, tasks, codecs, drivers, script
# bindings) sit in these libraries and nothing references them by name, so
# every brisk library reaches a link line whole, once, wherever it comes from.
function(brisk_library name)
    cmake_parse_arguments(ARG "PLATFORM" "" "SOURCES;DEPS;SYSTEM" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    # Most of a library's compile time is spent reading the same headers
    # for each of its sources; in batches they are read once a batch. Names
    # at file scope are then shared within a batch, so each source keeps
    # its own.
    if(BRISK_UNITY)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    endif()
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    brisk_warnings(${name})
    target_compile_options(${name} PRIVATE ${BRISK_FUZZ_OPTIONS})
    foreach(dep IN LISTS ARG_DEPS)
        target_link_libraries(${name} PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,${dep}>")
    endforeach()
    target_link_libraries(${name} PUBLIC ${ARG_SYSTEM})
    set_property(GLOBAL PROPERTY BRISK_DEPS_${name} ${ARG_DEPS})

    set(files "")
    foreach(source IN LISTS ARG_SOURCES)
        get_filename_component(path ${source} ABSOLUTE)
        file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${path})
        list(APPEND files ${path})
    endforeach()
    list(JOIN files " " files)
    list(JOIN ARG_DEPS " " deps)
    set(kind library)
    if(ARG_PLATFORM)
        set(kind platform)
    endif()
    set_property(GLOBAL APPEND_STRING PROPERTY BRISK_LAYERING
                 "${kind} ${name}\ndeps ${deps}\nfiles ${files}\n\n")
endfunction()

# Depth first through the declared dependencies; each library is prepended
# once all it depends on is placed, so every library precedes its own.
function(brisk_place lib)
    get_property(placed GLOBAL PROPERTY BRISK_PLACED)
    if(lib IN_LIST placed)
        return()
    endif()
    set_property(GLOBAL APPEND PROPERTY BRISK_PLACED ${lib})
    get_property(deps GLOBAL PROPERTY BRISK_DEPS_${lib})
    foreach(dep IN LISTS deps)
        brisk_place(${dep})
    endforeach()
    get_property(order GLOBAL PROPERTY BRISK_ORDER)
    list(PREPEND order ${lib})
    set_property(GLOBAL PROPERTY BRISK_ORDER ${order})
endfunction()

# Links brisk libraries into an executable, each whole. They are named in
# dependency order, so CMake never has to name an archive twice (which,
# whole, would define its symbols twice).
function(brisk_link target)
    set_property(GLOBAL PROPERTY BRISK_PLACED "")
    set_property(GLOBAL PROPERTY BRISK_ORDER "")
    foreach(lib IN LISTS ARGN)
        brisk_place(${lib})
    endforeach()
    get_property(order GLOBAL PROPERTY BRISK_ORDER)
    foreach(lib IN LISTS order)
        target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    endforeach()
endfunction()

# The libraries, their files and what each declares, for the layering check.
function(brisk_write_layering)
    get_property(text GLOBAL PROPERTY BRISK_LAYERING)
    file(WRITE ${CMAKE_BINARY_DIR}/layering.txt "${text}")
endfunction()

# Declares files the build writes into the game's "vapor/" in the build tree
# (BRISK_VAPOR_DIR); a file of the same name in the checkout's vapor/ is left
# unlinked.
function(brisk_vapor_output)
    set_property(GLOBAL APPEND PROPERTY BRISK_VAPOR_OUTPUTS ${ARGN})
endfunction()

# Links every other file of the checkout's vapor/ into BRISK_VAPOR_DIR at its
# own path, so that pages read what the build writes beside them by their
# own relative paths, and an edited page is read as it stands. A file added
# to or removed from the checkout is linked or unlinked by the next build.
function(brisk_link_vapor)
    set(source "${PROJECT_SOURCE_DIR}/vapor")
    get_property(outputs GLOBAL PROPERTY BRISK_VAPOR_OUTPUTS)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${source}" "${source}/*")
    foreach(file IN LISTS files)
        set(link "${BRISK_VAPOR_DIR}/${file}")
        if(NOT link IN_LIST outputs)
            cmake_path(GET link PARENT_PATH folder)
            file(MAKE_DIRECTORY "${folder}")
            file(CREATE_LINK "${source}/${file}" "${link}" SYMBOLIC)
        endif()
    endforeach()
    file(GLOB_RECURSE present LIST_DIRECTORIES false "${BRISK_VAPOR_DIR}/*")
    foreach(path IN LISTS present)
        if(IS_SYMLINK "${path}" AND NOT EXISTS "${path}")
            file(REMOVE "${path}")
        endif()
    endforeach()
endfunction()
