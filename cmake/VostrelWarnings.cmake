# Strict warnings, as errors, for the project's own targets.
function(vostrel_strict_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /WX)
    else()
        target_compile_options(${target} PRIVATE
            -Wall -Wextra -Wpedantic -Wconversion -Werror)
    endif()
endfunction()
