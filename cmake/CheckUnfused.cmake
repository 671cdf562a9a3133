# Stops the build when an object holds a fused multiply-add: an object the
# compiler let contract a product and a sum into one rounding, which the
# sources that call this cannot take.
#
#   cmake -D OBJDUMP=<objdump> -D "OBJECTS=<object>;..." -D WHY=<text> -P CheckUnfused.cmake
if(NOT OBJDUMP)
    message(FATAL_ERROR "No objdump to read the objects with (CMAKE_OBJDUMP)")
endif()
foreach(object IN LISTS OBJECTS)
    if(NOT object)
        continue()
    endif()
    execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
        OUTPUT_VARIABLE code RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} cannot read ${object}: ${errors}")
    endif()
    string(REGEX MATCH "[\t ](vfn?m(add|sub)[0-9a-z]*)" fused "${code}")
    if(fused)
        message(FATAL_ERROR "${object} holds fused multiply-adds (${CMAKE_MATCH_1}): ${WHY}")
    endif()
endforeach()
