# Finds GLUT and offers it behind two names:
#   vostrel_glut          the library and OpenGL, for the program
#   vostrel_glut_headers  its header and compile definitions only
# Under Emscripten, its own GLUT. VOSTREL_GLUT_DIR, when set, names a folder as GLUT for Win32's zip has it:
# glut.h, glut32.lib and glut32.dll side by side. Otherwise freeglut's own
# CMake package comes first (Debian's libglut-dev, vcpkg and freeglut's own
# install ship one); CMake's FindGLUT covers the rest, macOS's framework and
# the original GLUT included, but wants GL/glut.h. Last, a freeglut
# installed with neither: GL/freeglut.h and a library named freeglut,
# freeglut_static or glut. A GLUT in CMAKE_PREFIX_PATH comes before the
# machine's: freeglut's package is taken only when its header is the
# GL/freeglut.h found first, so that a prefix whose freeglut has no CMake
# package (2.8.1) is not passed over for the machine's package, and only when
# the GL/glut.h found first is freeglut's, so that a GLUT of another kind
# found first (the original's, which has no GL/freeglut.h) is taken.

set(VOSTREL_GLUT_DIR "" CACHE PATH
    "A folder with glut.h, glut32.lib and glut32.dll side by side, as GLUT for Win32 has them")
find_path(VOSTREL_FREEGLUT_INCLUDE_DIR GL/freeglut.h)
find_path(VOSTREL_GLUT_INCLUDE_DIR GL/glut.h)
if(EMSCRIPTEN)
    # Emscripten's GLUT, in JavaScript, comes with every program it links;
    # its GL/glut.h is in Emscripten's own include path.
    add_library(vostrel_emscripten_glut INTERFACE IMPORTED)
    set(_vostrel_glut vostrel_emscripten_glut)
elseif(VOSTREL_GLUT_DIR)
    find_library(VOSTREL_GLUT_DIR_LIBRARY NAMES glut32 glut PATHS ${VOSTREL_GLUT_DIR}
                 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    if(NOT EXISTS ${VOSTREL_GLUT_DIR}/glut.h OR NOT VOSTREL_GLUT_DIR_LIBRARY)
        message(FATAL_ERROR "VOSTREL_GLUT_DIR: no glut.h and glut32.lib in ${VOSTREL_GLUT_DIR}")
    endif()
    # The sources include GL/glut.h: the header gets that place in the build tree.
    configure_file(${VOSTREL_GLUT_DIR}/glut.h ${CMAKE_BINARY_DIR}/glut-dir/GL/glut.h COPYONLY)
    add_library(vostrel_dir_glut UNKNOWN IMPORTED)
    set_target_properties(vostrel_dir_glut PROPERTIES
        IMPORTED_LOCATION ${VOSTREL_GLUT_DIR_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/glut-dir)
    set(_vostrel_glut vostrel_dir_glut)
elseif(VOSTREL_GLUT_INCLUDE_DIR AND NOT EXISTS ${VOSTREL_GLUT_INCLUDE_DIR}/GL/freeglut.h)
    message(STATUS "GLUT: ${VOSTREL_GLUT_INCLUDE_DIR}/GL/glut.h is not freeglut's")
else()
    find_package(FreeGLUT CONFIG QUIET)
endif()
foreach(_vostrel_target IN ITEMS FreeGLUT::freeglut FreeGLUT::freeglut_static)
    if(TARGET ${_vostrel_target} AND VOSTREL_FREEGLUT_INCLUDE_DIR)
        get_target_property(_vostrel_dirs ${_vostrel_target} INTERFACE_INCLUDE_DIRECTORIES)
        get_filename_component(_vostrel_found ${VOSTREL_FREEGLUT_INCLUDE_DIR} REALPATH)
        set(_vostrel_same OFF)
        foreach(_vostrel_dir IN LISTS _vostrel_dirs)
            get_filename_component(_vostrel_dir ${_vostrel_dir} REALPATH)
            if(_vostrel_dir STREQUAL _vostrel_found)
                set(_vostrel_same ON)
            endif()
        endforeach()
        if(NOT _vostrel_same)
            set(_vostrel_passed_over ${_vostrel_target})
        endif()
    endif()
endforeach()
if(_vostrel_glut)
    # Emscripten's or VOSTREL_GLUT_DIR's
elseif(_vostrel_passed_over)
    message(STATUS "GLUT: ${FreeGLUT_DIR} left aside for the GLUT of "
                   "${VOSTREL_FREEGLUT_INCLUDE_DIR}")
elseif(TARGET FreeGLUT::freeglut)
    set(_vostrel_glut FreeGLUT::freeglut)
elseif(TARGET FreeGLUT::freeglut_static)
    set(_vostrel_glut FreeGLUT::freeglut_static)
else()
    find_package(GLUT QUIET)
    if(GLUT_FOUND)
        set(_vostrel_glut GLUT::GLUT)
    endif()
endif()
if(NOT _vostrel_glut)
    find_library(VOSTREL_FREEGLUT_LIBRARY NAMES freeglut freeglut_static glut)
    if(NOT VOSTREL_FREEGLUT_INCLUDE_DIR OR NOT VOSTREL_FREEGLUT_LIBRARY)
        message(FATAL_ERROR "GLUT not found: no FreeGLUT CMake package, no GLUT for "
                            "FindGLUT, and no GL/freeglut.h with a freeglut library. "
                            "Set CMAKE_PREFIX_PATH to where GLUT is installed.")
    endif()
    add_library(vostrel_found_freeglut UNKNOWN IMPORTED)
    set_target_properties(vostrel_found_freeglut PROPERTIES
        IMPORTED_LOCATION ${VOSTREL_FREEGLUT_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${VOSTREL_FREEGLUT_INCLUDE_DIR})
    if(VOSTREL_FREEGLUT_LIBRARY MATCHES "freeglut_static")
        # The static library's header must not declare DLL imports.
        set_target_properties(vostrel_found_freeglut PROPERTIES
            INTERFACE_COMPILE_DEFINITIONS FREEGLUT_STATIC)
        if(WIN32)
            set_target_properties(vostrel_found_freeglut PROPERTIES
                INTERFACE_LINK_LIBRARIES "winmm;gdi32")
        endif()
    endif()
    set(_vostrel_glut vostrel_found_freeglut)
endif()
message(STATUS "GLUT: ${_vostrel_glut}")

# The display handler clears the window with OpenGL, which GLUT's targets do
# not always bring along (opengl32 on Windows, the framework on macOS).
# Emscripten's WebGL comes with every program, as its GLUT does.
if(EMSCRIPTEN)
    set(_vostrel_gl "")
else()
    find_package(OpenGL REQUIRED)
    set(_vostrel_gl OpenGL::GL)
endif()

add_library(vostrel_glut INTERFACE)
target_link_libraries(vostrel_glut INTERFACE ${_vostrel_glut} ${_vostrel_gl})

add_library(vostrel_glut_headers INTERFACE)
target_include_directories(vostrel_glut_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:${_vostrel_glut},INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(vostrel_glut_headers INTERFACE
    $<TARGET_PROPERTY:${_vostrel_glut},INTERFACE_COMPILE_DEFINITIONS>)
if(APPLE)
    # Apple marks its GLUT framework deprecated; the warnings say nothing new.
    target_compile_definitions(vostrel_glut_headers INTERFACE GL_SILENCE_DEPRECATION)
endif()

# F1 switches GLUT's delivery of auto-repeated keys with glutIgnoreKeyRepeat,
# which some GLUTs declare and do not have (Emscripten's). Without it F1
# switches nothing, and writes no line: a line would say that repeats stop
# when they do not.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_INCLUDES ${PROJECT_SOURCE_DIR}/src)
set(CMAKE_REQUIRED_LIBRARIES ${_vostrel_glut} ${_vostrel_gl})
set(CMAKE_REQUIRED_QUIET ON)
# (The Win32 headers' exit hack would reference entries beside it that a
# GLUT may lack; the program itself never calls them.)
check_cxx_source_compiles([[
#define GLUT_DISABLE_ATEXIT_HACK
#include "glut_include.h"
int main() { glutIgnoreKeyRepeat(1); return 0; }
]] VOSTREL_REPEAT_SWITCH)
unset(CMAKE_REQUIRED_INCLUDES)
unset(CMAKE_REQUIRED_LIBRARIES)
unset(CMAKE_REQUIRED_QUIET)
if(VOSTREL_REPEAT_SWITCH)
    message(STATUS "F1: switches key repeats (GLUT has glutIgnoreKeyRepeat)")
else()
    message(STATUS "F1: switches nothing and writes no line: this GLUT has no glutIgnoreKeyRepeat")
endif()
