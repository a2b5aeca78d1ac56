# korvel_add_version_block(TARGET): the version block of one of our programs, in the VS_VERSIONINFO
# layout. korvel-versionblock writes it from app/version.txt at build time, with the program's own
# file name as "OriginalFilename", and the linked program gets it as the section ".korvel_version",
# which it reads back from its own file.
function(korvel_add_version_block target)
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
