# Fails unless the Wine prefix PREFIX has 32-bit Windows (syswow64). wine64
# makes it only when wine32 is installed, wineboot -i does not add it to a
# prefix made before, and 32-bit Wine there cannot load kernel32.dll.
if(NOT EXISTS ${PREFIX}/drive_c/windows/syswow64/kernel32.dll)
    message(FATAL_ERROR "${PREFIX} has no 32-bit Windows (syswow64): it was made without "
                        "wine32. Remove it, and windows.wine-prefix makes it again.")
endif()
message(STATUS "${PREFIX} has 32-bit Windows")
