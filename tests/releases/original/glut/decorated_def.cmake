# Writes OUTPUT: the module-definition file DEF with each export named as
# the OBJECTS define it, decorated for __stdcall (glutInit@8), as NM lists
# their symbols. A name they do not define is an error.
execute_process(COMMAND ${NM} -g --defined-only ${OBJECTS}
                OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
file(STRINGS ${DEF} lines)
set(written "")
set(exports OFF)
foreach(line IN LISTS lines)
    string(STRIP "${line}" name)
    if(exports AND name)
        # The C name has a leading underscore on 32-bit Windows.
        string(REGEX MATCH " _(${name}(@[0-9]+)?)\n" found "${symbols}")
        if(NOT found)
            message(FATAL_ERROR "${name} of ${DEF} is not in the objects")
        endif()
        string(APPEND written "\t${CMAKE_MATCH_1}\n")
    else()
        string(APPEND written "${line}\n")
    endif()
    if(name STREQUAL "EXPORTS")
        set(exports ON)
    endif()
endforeach()
file(WRITE ${OUTPUT} "${written}")
