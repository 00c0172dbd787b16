# The files installed beside the program, made at configure time in the
# build tree: on Linux the man page (with the project's version, gzipped),
# and the Debian copyright and changelog; on Windows the licence and the
# zip's README.txt.
set(_docs ${PROJECT_BINARY_DIR}/docs)
set(_license ${PROJECT_SOURCE_DIR}/LICENSE)
set(_news ${PROJECT_SOURCE_DIR}/NEWS)
set(_man_in ${PROJECT_SOURCE_DIR}/man/vostrel.1.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_license} ${_news} ${_man_in})

# gzip -n leaves the name and time out of the header: the same input always
# gives the same bytes.
function(_vostrel_gzip input output)
    execute_process(COMMAND gzip -9 -n -c ${input} OUTPUT_FILE ${output}
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip ${input} failed")
    endif()
endfunction()

if(WIN32)
    # The folder of the release zip this build's files go into.
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(VOSTREL_WINDOWS_BITS 64)
        set(VOSTREL_WINDOWS_FOLDER x64)
    else()
        set(VOSTREL_WINDOWS_BITS 32)
        set(VOSTREL_WINDOWS_FOLDER x86)
    endif()
    configure_file(${_license} ${_docs}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt ${_docs}/README.txt
                   @ONLY NEWLINE_STYLE CRLF)
    install(FILES ${_docs}/LICENSE.txt ${_docs}/README.txt DESTINATION .)
    return()
endif()

configure_file(${_man_in} ${_docs}/vostrel.1 @ONLY)
_vostrel_gzip(${_docs}/vostrel.1 ${_docs}/vostrel.1.gz)

# The Debian changelog, made from NEWS: each "vostrel <version> (<date>)"
# heading opens an entry, the lines under it are its text.
function(_vostrel_changelog news output)
    file(STRINGS ${news} lines)
    set(text "")
    set(trailer "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^vostrel ([^ ]+) \\(([0-9-]+)\\)$")
            execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_2} 12:00"
                            OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
                            COMMAND_ERROR_IS_FATAL ANY)
            string(APPEND text "${trailer}vostrel (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
            set(trailer "\n -- ${VOSTREL_MAINTAINER}  ${date}\n\n")
        elseif(line STREQUAL "")
            string(APPEND text "\n")
        else()
            string(APPEND text "${line}\n")
        endif()
    endforeach()
    string(REGEX REPLACE "\n+$" "\n" text "${text}")
    string(STRIP "${trailer}" trailer)
    file(WRITE ${output} "${text}\n ${trailer}\n")
endfunction()
_vostrel_changelog(${_news} ${_docs}/changelog)
_vostrel_gzip(${_docs}/changelog ${_docs}/changelog.gz)

# Debian's machine-readable copyright format, with the licence text from
# LICENSE (its title and copyright line are in the header fields).
file(STRINGS ${_license} _license_lines)
list(REMOVE_AT _license_lines 0 1 2)
list(POP_FRONT _license_lines)
set(_license_text "")
foreach(_line IN LISTS _license_lines)
    if(_line STREQUAL "")
        string(APPEND _license_text " .\n")
    else()
        string(APPEND _license_text " ${_line}\n")
    endif()
endforeach()
file(WRITE ${_docs}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: vostrel\n"
    "\n"
    "Files: *\n"
    "Copyright: 2026 the vostrel authors\n"
    "License: Expat\n"
    "${_license_text}")

install(FILES ${_docs}/vostrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_docs}/copyright ${_docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
