# Finds GLUT and offers it behind two names:
#   vostrel_glut          the library and OpenGL, for the program
#   vostrel_glut_headers  its header and compile definitions only
# freeglut's own CMake package comes first (Debian's libglut-dev and vcpkg
# ship one); CMake's FindGLUT covers the rest, macOS's framework included.

find_package(FreeGLUT CONFIG QUIET)
if(TARGET FreeGLUT::freeglut)
    set(_vostrel_glut FreeGLUT::freeglut)
elseif(TARGET FreeGLUT::freeglut_static)
    set(_vostrel_glut FreeGLUT::freeglut_static)
else()
    find_package(GLUT REQUIRED)
    set(_vostrel_glut GLUT::GLUT)
endif()
message(STATUS "GLUT: ${_vostrel_glut}")

# The display handler clears the window with OpenGL, which GLUT's targets do
# not always bring along (opengl32 on Windows, the framework on macOS).
find_package(OpenGL REQUIRED)

add_library(vostrel_glut INTERFACE)
target_link_libraries(vostrel_glut INTERFACE ${_vostrel_glut} OpenGL::GL)

add_library(vostrel_glut_headers INTERFACE)
target_include_directories(vostrel_glut_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:${_vostrel_glut},INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(vostrel_glut_headers INTERFACE
    $<TARGET_PROPERTY:${_vostrel_glut},INTERFACE_COMPILE_DEFINITIONS>)
if(APPLE)
    # Apple marks its GLUT framework deprecated; the warnings say nothing new.
    target_compile_definitions(vostrel_glut_headers INTERFACE GL_SILENCE_DEPRECATION)
endif()
