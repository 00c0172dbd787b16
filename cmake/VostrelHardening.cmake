# The usual hardening of a Debian binary, for optimised GCC or Clang builds
# of ELF targets: fortified libc calls, stack protector, format checks, PIE,
# and a read-only relocation table bound at start.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)

function(vostrel_harden target)
    if(MSVC OR WIN32 OR APPLE OR EMSCRIPTEN)
        return()
    endif()
    set(optimised $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_definitions(${target} PRIVATE $<${optimised}:_FORTIFY_SOURCE=2>)
    target_compile_options(${target} PRIVATE
        -fstack-protector-strong -Wformat -Werror=format-security)
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
endfunction()
