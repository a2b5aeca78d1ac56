# korvel_add_version_block(TARGET): the version block of one of our programs, in the VS_VERSIONINFO
# layout. korvel-versionblock writes it from app/version.txt at build time, with the program's own
# file name as "OriginalFilename", and the linked program gets it as the section ".korvel_version",
# which it reads back from its own file.
#
# A Windows build gets the same strings as a real version resource instead: a .rc written from
# app/version.txt and compiled by windres, read back through GetFileVersionInfoW.
function(korvel_add_version_block target)
    if(WIN32)
        korvel_add_version_resource(${target})
        return()
    endif()
    set(description "${PROJECT_SOURCE_DIR}/app/version.txt")
    set(block "${CMAKE_CURRENT_BINARY_DIR}/${target}.version")
    add_custom_command(OUTPUT "${block}"
        COMMAND korvel-versionblock "${description}" "${block}" "OriginalFilename=$<TARGET_FILE_NAME:${target}>"
        DEPENDS korvel-versionblock "${description}"
        COMMENT "Writing the version block of ${target}"
        VERBATIM)
    add_custom_target(${target}_version DEPENDS "${block}")
    add_dependencies(${target} ${target}_version)
    # A new block relinks the program; every link adds the block to the fresh file.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${block}")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_OBJCOPY}" --add-section ".korvel_version=${block}"
                --set-section-flags ".korvel_version=contents,readonly" "$<TARGET_FILE:${target}>"
        VERBATIM)
endfunction()

# The VERSIONINFO resource of app/version.txt for one Windows program.
function(korvel_add_version_resource target)
    set(description "${PROJECT_SOURCE_DIR}/app/version.txt")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${description}")
    file(STRINGS "${description}" lines ENCODING UTF-8)
    set(section "")
    set(fixed "")
    set(values "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^#" OR line STREQUAL "")
            continue()
        elseif(line MATCHES "^\\[(.*)\\]$")
            set(section "${CMAKE_MATCH_1}")
            continue()
        endif()
        string(FIND "${line}" "=" equals)
        string(SUBSTRING "${line}" 0 ${equals} key)
        math(EXPR after "${equals} + 1")
        string(SUBSTRING "${line}" ${after} -1 value)
        if(section STREQUAL "FixedFileInfo")
            string(TOUPPER "${key}" key)
            if(key MATCHES "VERSION$")
                string(REPLACE "." "," value "${value}")
            endif()
            string(APPEND fixed "${key} ${value}\n")
        elseif(section MATCHES "^StringFileInfo")
            if(key STREQUAL "OriginalFilename")
                set(value "${target}.exe")
            endif()
            string(REPLACE "\"" "\"\"" value "${value}")
            string(APPEND values "            VALUE \"${key}\", \"${value}\\0\"\n")
        endif()
    endforeach()
    set(resource "${CMAKE_CURRENT_BINARY_DIR}/${target}.rc")
    file(CONFIGURE OUTPUT "${resource}" CONTENT "// Written by the build from app/version.txt.
#pragma code_page(65001)
1 24 \"${PROJECT_SOURCE_DIR}/cmake/korvel.manifest\"
1 VERSIONINFO
${fixed}BEGIN
    BLOCK \"StringFileInfo\"
    BEGIN
        BLOCK \"040904E4\"
        BEGIN
${values}        END
    END
    BLOCK \"VarFileInfo\"
    BEGIN
        VALUE \"Translation\", 0x0409, 0x04E4
    END
END
" @ONLY)
    target_sources(${target} PRIVATE "${resource}")
endfunction()
