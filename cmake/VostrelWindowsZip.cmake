# The Windows release, vostrel-<version>-windows.zip: one folder holding x86
# and x64, each what `cpack -G ZIP` packs in the 32-bit and in the 64-bit
# build of the project (vostrel.exe, its GLUT DLL, the licences, README.txt).
#   cmake -D X86=<32-bit build> -D X64=<64-bit build> [-D CONFIG=Release]
#         -P cmake/VostrelWindowsZip.cmake
# It runs cpack in each build and writes the zip in the current folder.
cmake_minimum_required(VERSION 3.18)

set(folders "")
foreach(arch IN ITEMS x86 x64)
    string(TOUPPER ${arch} variable)
    set(build ${${variable}})
    if(NOT build OR NOT EXISTS ${build}/CPackConfig.cmake)
        message(FATAL_ERROR "-D ${variable}=<folder> must name a configured Windows build of vostrel")
    endif()
    get_filename_component(build ${build} ABSOLUTE)
    # What the build packs, and for which Windows: CPack names a 32-bit
    # build's package win32 and a 64-bit one's win64.
    include(${build}/CPackConfig.cmake)
    set(system_x86 win32)
    set(system_x64 win64)
    if(NOT CPACK_SYSTEM_NAME STREQUAL system_${arch})
        message(FATAL_ERROR "${build} is a ${CPACK_SYSTEM_NAME} build, not one for ${arch}")
    endif()
    if(version AND NOT version STREQUAL CPACK_PACKAGE_VERSION)
        message(FATAL_ERROR "The builds are of vostrel ${version} and ${CPACK_PACKAGE_VERSION}")
    endif()
    set(version ${CPACK_PACKAGE_VERSION})
    set(zip ${build}/${CPACK_PACKAGE_FILE_NAME}.zip)
    file(REMOVE ${zip})
    set(config "")
    if(CONFIG)
        set(config -C ${CONFIG})
    endif()
    execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP ${config} WORKING_DIRECTORY ${build}
                    RESULT_VARIABLE failed)
    if(failed OR NOT EXISTS ${zip})
        message(FATAL_ERROR "cpack -G ZIP made no ${zip}")
    endif()
    list(APPEND folders ${arch} ${zip} ${CPACK_PACKAGE_FILE_NAME})
endforeach()

set(name vostrel-${version}-windows)
set(staging ${CMAKE_CURRENT_BINARY_DIR}/${name}.staging)
file(REMOVE_RECURSE ${staging})
while(folders)
    list(POP_FRONT folders arch zip top)
    file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${staging})
    file(MAKE_DIRECTORY ${staging}/${name})
    file(RENAME ${staging}/${top} ${staging}/${name}/${arch})
endwhile()
set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.zip)
file(REMOVE ${output})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${output} --format=zip ${name}
                WORKING_DIRECTORY ${staging} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${staging})
if(failed)
    message(FATAL_ERROR "${output} was not made")
endif()
message(STATUS "${output}")
