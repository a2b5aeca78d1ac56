# korvel_forbid_includes(TARGET PATTERNS regex...): the build of TARGET fails when one of its sources
# has an #include line matching one of the regular expressions, so that CONTRIBUTING's table of layers
# is checked by every build and not by review alone. The check runs again whenever a source changes.
function(korvel_forbid_includes target)
    cmake_parse_arguments(ARG "" "" "PATTERNS" ${ARGN})
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(files)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" OUTPUT_VARIABLE file)
        list(APPEND files "${file}")
    endforeach()
    # The lists go to the check in a file of their own: a command line would split them.
    set(config "${CMAKE_CURRENT_BINARY_DIR}/${target}-layer.cmake")
    file(WRITE "${config}.new" "set(FILES [==[${files}]==])\nset(PATTERNS [==[${ARG_PATTERNS}]==])\n")
    configure_file("${config}.new" "${config}" COPYONLY)
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}-layer.stamp")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" "-DCONFIG=${config}" "-DSTAMP=${stamp}" -P "${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake"
        DEPENDS ${files} "${config}" "${PROJECT_SOURCE_DIR}/cmake/CheckLayer.cmake"
        COMMENT "Checking the includes of ${target} against its layer"
        VERBATIM)
    add_custom_target(${target}_layer DEPENDS "${stamp}")
    add_dependencies(${target} ${target}_layer)
endfunction()
